// The FTP client of the upload worker: one control connection, passive data
// connections for uploads. Blocking calls with time limits, used on one thread.
// Every command's text is refused (never sent) when it holds CR, LF or NUL.
#ifndef BRAMBLE_UPLOAD_MYFTP_H
#define BRAMBLE_UPLOAD_MYFTP_H

#include <wx/string.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

// A reply of the server as read, or what failed where none came.
struct FtpReply
{
    int code = -1;       // the reply's three digits; -1: no reply (text says what failed here)
    wxString text;       // the reply's lines joined by LF, or the local failure
    bool late = false;   // code -1: the reply did not come whole within the time limit
    // code -1: a connection could not be made because the peer refused it
    // (nothing listens at the port: its host is there and answers).
    bool refused = false;
    // code -1: a connection could not be made within the time limit: nothing
    // answered its opening (a port that drops connections, or a host away).
    bool connectLate = false;
    // code -1: it was the data connection, to the port that PASV named, that
    // could not be made (refused, or not made within the time limit).
    bool data = false;
    // code -1: the connection was made, but no greeting came on it: the server
    // closed it first, or (late) sent nothing of it within the time limit.
    bool noGreeting = false;
    // code >= 0: the reply answered a STOR: refused it at once, or ended its
    // transfer (BeginUpload, Write, EndUpload).
    bool stor = false;
    // code >= 0: the reply was the server's greeting, no welcome: no login
    // was sent (Connect).
    bool greeting = false;
};

// What a call of the client ended with: ok, or the reply (or, with code -1,
// the local failure) that ended it.
struct FtpResult : FtpReply
{
    bool ok = false;
    explicit operator bool() const { return ok; }
};

// A folder's listing as read.
struct FtpListing
{
    std::set<wxString> names;       // the names its lines give
    std::vector<wxString> unread;   // its long-form lines whose name could not be read
    // True when a line gives the name, or one that could not be read may
    // give it (the name stands in it at its start or after a blank): a line
    // that cannot be read never leaves a name free.
    bool MayHold(const wxString& name) const;
};

// What an FTP server can do, learnt from its replies. Kept per server by
// whoever holds its connections, so that each new connection to it starts
// from what the earlier ones learnt.
struct FtpServerAbilities
{
    enum class Size
    {
        Unknown,   // no reply has told yet
        Yes,       // it gave a size, or its FEAT list names SIZE
        No,        // 500 or 502 to SIZE, a FEAT list without it, or no FEAT
    };
    Size size = Size::Unknown;
};

class MyFTP
{
public:
    MyFTP();
    ~MyFTP();   // closes both connections without QUIT

    // Time limit for connecting, for each reply as a whole (however its bytes
    // trickle in) and for a stalled write, in ms. The final reply of an upload
    // waits while the data connection's bytes still drain: there the limit
    // counts from their last progress.
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }
    // A flag (not owned, may be null) that ends every wait within a tenth of a
    // second once set: the call then fails as on a time-out.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

    // Connects to ip:port (dotted IPv4), reads the greeting and logs in
    // (USER, PASS), sends "OPTS UTF8 ON" (its reply is not looked at) and notes
    // the login folder (PWD). mayLogIn, when given, is asked once the greeting
    // came, right before USER: false ends the call there, nothing sent. On any
    // failure the connection is closed.
    FtpResult Connect(const wxString& ip, unsigned short port, const wxString& user, const wxString& password,
                      const std::function<bool()>& mayLogIn = nullptr);
    bool IsConnected() const { return m_ctrl >= 0; }
    // QUIT (when connected) and closes.
    void Close();

    // False when the text holds CR, LF or NUL: no command may carry it.
    static bool CanSend(const wxString& text);

    // Sends one command and reads its reply. The reply code, or -1 when the
    // text was refused or the connection failed (which closes it). A 421
    // reply (the service closes) closes the connection too.
    int SendCommand(const wxString& command);
    wxString GetLastResult() const { return m_lastReply; }
    // The last command's reply, or (code -1) why none came.
    FtpReply LastOutcome() const { return Result(m_lastCode, false); }

    // Makes folder (a "/"-separated path below the login folder, may be empty)
    // the current folder, creating what is missing: the deepest existing
    // folder is found by CWD, then each missing one is made by MKD and entered.
    // Costs nothing when the connection already stands there.
    FtpResult GoToFolder(const wxString& folder);

    // Changes into the current folder once more, by its whole path: a refusal
    // (5xx) says the folder is no longer there, or cannot be entered.
    FtpResult EnterFolderAgain();

    // What the server can do is read from and learnt into *abilities (not
    // owned, null: the connection's own, learnt anew at each Connect).
    void KeepAbilitiesIn(FtpServerAbilities* abilities) { m_abilities = abilities ? abilities : &m_ownAbilities; }

    // Size of a file of the current folder, asked in binary mode ("TYPE I",
    // "SIZE"), as a 64-bit value; -1 when the server gives none. A size given
    // tells that the server has SIZE; 500 or 502 (the command unknown or not
    // implemented), that it has none.
    long long GetFileSize(const wxString& name);
    // Whether the server has SIZE: what its replies told, else its FEAT list,
    // asked then (a server without FEAT has no SIZE either: both came in one
    // extension). Unknown when FEAT got no reply (the connection failed) or
    // was refused for now. A server found to have none is logged once.
    FtpServerAbilities::Size SizeAbility();
    // True when a refused SIZE in the current folder says that the file is
    // not there: SIZE gave a size there on this connection, or this
    // connection made the folder. (A folder that may be written and not read
    // refuses SIZE for every file.)
    bool FolderTellsAbsence() const;
    // The names in the current folder (NLST), without any folder in front,
    // read from bare names, paths and long-form lines alike (see ListedName).
    // Fails when the server refused the listing (some servers refuse that of
    // an empty folder too), the data connection failed, or the listing went
    // beyond LISTING_LIMIT bytes: such a listing tells nothing.
    FtpResult ListNames(FtpListing* listing);
    static const size_t LISTING_LIMIT = 16 * 1024 * 1024;
    // The name a line of a listing gives (without its line end), as FTP
    // clients read listings: a bare name as it stands, blanks included, or
    // the last part of a path ("" for an empty line); in a line of a long
    // listing, the name after the file's details, read from its "ls -l" form
    // ("-rw-r--r-- 1 owner group 400003 Jan 01 00:00 IMG_0001.JPG", a link's
    // target left out) or its MS-DOS form ("01-01-26  12:00AM  400003
    // IMG_0001.JPG"). False for a long-form line whose details cannot be
    // read: which part is the name is not sure.
    static bool ListedName(const std::string& line, wxString* name);

    // Starts storing name in the current folder: TYPE I, PASV (the data
    // connection goes to the control connection's peer, at the port that the
    // reply names), then "REST offset" when offset > 0, right before STOR.
    // *offsetUsed is offset, or 0 when the server refused REST (the file is
    // then sent from its first byte). Fails when no data connection could be
    // made or STOR was not answered with 1xx; no data connection stays open.
    FtpResult BeginUpload(const wxString& name, unsigned long long offset, unsigned long long* offsetUsed);
    // Writes all n bytes to the data connection. Fails when it failed or
    // stalled beyond the time limit. progress (when given) is called with the
    // bytes of them taken so far as they are taken, and at least every tenth
    // of a second while the write waits. A server that cut the data
    // connection (reset, not a stall) says why in the STOR's final reply: it
    // is read then, and the call fails with it (code -1 when none came).
    FtpResult Write(const char* data, size_t n, const std::function<void(size_t taken)>& progress = nullptr);
    // Ends the data connection's bytes (the server sees their end once it has
    // read them all) and reads the transfer's final reply: ok only for a 2xx
    // reply. While bytes sent still leave this host's buffers (a server that
    // reads slowly) the reply is waited for; only a time-out's length with
    // none of them leaving fails the call (late). draining (when given) is
    // called every tenth of a second while they do.
    FtpResult EndUpload(const std::function<void()>& draining = nullptr);
    // Bytes written to the data connection that the server's host has not
    // acknowledged yet (still in this host's buffers); once it is closed,
    // those it held then (a cut loses them), until the next one opens.
    unsigned long long UnsentBytes() const;
    // Ends a transfer early: closes the data connection and reads the reply.
    void AbortUpload();

    // Reads back up to length bytes of name (current folder) from offset:
    // TYPE I, PASV, "REST offset" (when offset > 0), RETR. Each piece that
    // comes is handed to take, which returns false to stop there; the data
    // connection is closed once length bytes came, the file ended or take
    // stopped, and the reply that ends the RETR is read (whatever it says: a
    // transfer cut short may be answered 426). Fails when PASV, REST or RETR
    // is refused (with that reply), or no data connection could be made.
    FtpResult ReadBack(const wxString& name, unsigned long long offset, unsigned long long length,
                       const std::function<bool(const char* bytes, size_t n)>& take);

    // The peer address of the control connection (dotted), for tests.
    wxString GetPeerAddress() const { return m_peer; }

    // The server's replies read from bytes alone; the connection hands them in.
    // One line from the front of *buf, without its LF (and a CR before that),
    // calling more to add bytes to *buf while it holds no whole line. False
    // when more fails or *buf passes 64 KiB without a line end.
    static bool ReadLineFrom(std::string* buf, const std::function<bool(std::string*)>& more, std::string* line);
    // One reply from the lines nextLine hands over: code -1 (and why, in its
    // text) when none came, the first line does not start with three digits
    // or a multi-line reply ("xyz-") does not end ("xyz ") within 1000 lines.
    static FtpReply ReadReplyFrom(const std::function<bool(std::string*)>& nextLine);
    // The folder quoted in a reply to PWD (257 "/path" ..., a doubled quote
    // standing for one); empty when the reply quotes none.
    static wxString QuotedFolder(const wxString& reply);
    // The size in a reply to SIZE ("213 <digits>"); -1 when it names none.
    static long long ReplySize(const wxString& reply);
    // The port a reply to PASV names ("(h1,h2,h3,h4,p1,p2)"); -1 when none.
    static int PassivePort(const wxString& reply);

private:
    bool SendLine(const std::string& line);
    int ReadReply();
    // The last command's reply (or local failure), ok as given.
    FtpResult Result(int code, bool ok) const;
    FtpResult Failed(const wxString& why);
    // Notes why the last command got no reply.
    void SetFailure(const wxString& why, bool late = false);
    bool ReadLine(std::string* line);
    bool SetBinary();
    int ConnectTo(const std::string& ip, unsigned short port);
    // The server has SIZE (Yes) or not (No): logged when it has none.
    void LearnSize(FtpServerAbilities::Size size);
    // PASV and the data connection to the control connection's peer.
    FtpResult OpenData();
    // While the final reply of an upload is awaited: true when the data
    // connection's bytes not yet taken by the server became fewer since the
    // last look.
    bool DataDrained();
    void Drop();
    void CloseData();

    int m_ctrl = -1;
    int m_data = -1;
    int m_timeoutMs = 30000;
    long long m_replyDeadline = 0;   // when the reply being read must be whole (monotonic ms)
    const std::atomic<bool>* m_stop = nullptr;
    std::string m_buf;   // control bytes read but not yet consumed
    wxString m_lastReply;
    wxString m_lastFailure;                  // why the last command got no reply
    bool m_lastFailureLate = false;          // it was not whole within the time limit
    bool m_lastFailureRefused = false;       // a connection the peer refused
    bool m_lastFailureConnectLate = false;   // a connection not made within the time limit
    bool m_lastFailureData = false;          // the data connection could not be made
    bool m_lastFailureNoGreeting = false;    // a connection made, and no greeting on it
    bool m_closedByPeer = false;             // the last reply's wait ended with the connection closed
    bool m_replyBegun = false;               // bytes of the last reply came
    int m_lastCode = -1;                     // the last command's reply code; -1: none
    wxString m_peer;
    wxString m_loginFolder;   // PWD after login
    wxString m_folder;        // current folder below the login folder; "\n" when unknown
    wxString m_sizesFolder;   // the folder where FolderTellsAbsence holds; "\n" when none
    bool m_binary = false;
    FtpServerAbilities m_ownAbilities;
    FtpServerAbilities* m_abilities = &m_ownAbilities;
    wxString m_sizeRefusal;                   // the last refusal of SIZE, as the server said it
    bool m_draining = false;                  // EndUpload waits while the data connection drains
    std::function<void()> m_drainProgress;    // EndUpload's draining call
    long long m_unsent = -1;                  // its bytes not yet taken at the last look; -1: not looked
    unsigned long long m_unsentAtClose = 0;   // the last data connection's, when it was closed
};

#endif
