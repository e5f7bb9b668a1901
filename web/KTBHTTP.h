// HTTP/1.0 client for the device's web login: a POST or GET with a Host header,
// the reply's cookies by name, the body as a stream that ends the connection.
#ifndef BRAMBLE_WEB_KTBHTTP_H
#define BRAMBLE_WEB_KTBHTTP_H

#include <wx/protocol/protocol.h>
#include <wx/sckstrm.h>
#include <wx/hashmap.h>
#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class KTBHTTP;

// Reply body; reads straight from the client's socket until the connection ends.
// Deleting it aborts the connection.
class KTBHTTPStream : public wxSocketInputStream
{
public:
    explicit KTBHTTPStream(KTBHTTP* http);
    ~KTBHTTPStream() override;

    // The announced "Content-Length", or (size_t)-1 when the reply gave none.
    size_t GetSize() const override { return m_httpsize; }

    KTBHTTP* m_http;
    size_t m_httpsize;

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
};

class KTBHTTP : public wxProtocol
{
public:
    // Bounds on the reply's head, so a peer cannot keep us reading forever.
    enum
    {
        MAX_LINE_BYTES = 8192,   // status or header line, without its CR LF
        MAX_HEADER_LINES = 100,
        DEFAULT_EXCHANGE_MS = 30000   // connection, request and the reply's head together
    };

    typedef std::vector<std::pair<wxString, wxString>> HeaderList;

    // A reply's head as its bytes gave it.
    struct ReplyHead
    {
        int code = 0;                      // the status code; 0 when the status line names none that reads
        bool read = false;                 // the status line let the headers be read: a code from 100
                                           // to 399, or no "HTTP/" at all (then every byte is body)
        HeaderList headers;                // by name without regard to case; a name given twice keeps its last value
        wxStringToStringHashMap cookies;   // of the "Set-Cookie" headers
    };
    // Reads a reply's head from bytes alone: first those of *pending, then
    // what receive hands over (up to len bytes; 0 when no more will come).
    // Afterwards *pending holds the bytes read past the last line taken. The
    // status line, then, for a code from 100 to 399, the headers up to the
    // empty line. wxPROTO_NOERR when the body may be read; wxPROTO_NETERR when
    // the bytes ended first, wxPROTO_PROTERR for a line longer than
    // MAX_LINE_BYTES or more than MAX_HEADER_LINES headers, wxPROTO_NOFILE for
    // any other code.
    static wxProtocolError ReadReplyHead(const std::function<size_t(char*, size_t)>& receive, std::string* pending,
                                         ReplyHead* head);
    // The announced "Content-Length" of these headers, or (size_t)-1 when it
    // is not a plain number.
    static size_t ContentLength(const HeaderList& headers);

    KTBHTTP();
    ~KTBHTTP() override;

    // Keeps a copy of the address and sets "Host"; opens nothing. Always true.
    bool Connect(const wxSockAddress& addr, bool wait = true) override;
    virtual bool Connect(const wxString& host, unsigned short port, bool wait);

    // Connects (at most 10 s), sends the request and reads the status line and
    // the headers. A new stream the caller deletes, or null; GetError() is
    // wxPROTO_NOERR exactly when the result is not null. A head that is not in
    // by the exchange limit gives wxPROTO_NETERR; a line longer than
    // MAX_LINE_BYTES or more than MAX_HEADER_LINES headers, wxPROTO_PROTERR.
    wxInputStream* GetInputStream(const wxString& path) override;

    // A flag that, once set (from another thread), ends the waits of the
    // current exchange early, as a failed exchange (wxPROTO_NETERR); not owned.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    // Time for one exchange (from GetInputStream's start), in milliseconds.
    void SetExchangeLimit(long milliseconds) { m_exchangeLimitMs = milliseconds; }
    // Milliseconds left of the current exchange's limit (0 when it has passed);
    // a caller reading the body can keep to the same limit.
    long GetExchangeTimeLeft() const;

    // Up to len bytes of what has arrived (the body, after GetInputStream),
    // waiting for the first of them no longer than the exchange's time left
    // and the protocol time-out, and not past the cancel flag. 0: the
    // connection ended, an error, no byte in time, or cancelled.
    size_t ReadSome(char* buf, size_t len);

    bool Abort() override;
    wxString GetContentType() const override;

    // Request headers before an exchange; the reply's headers after one.
    void SetHeader(const wxString& name, const wxString& value);
    wxString GetHeader(const wxString& name) const;
    void ClearHeaders();

    // A non-empty post text makes the next request a POST; it is consumed by it.
    void SetPostBuffer(const wxString& post) { m_postText = post; }
    wxString GetPostBuffer() const { return m_postText; }

    int GetResponse() const { return m_responseCode; }

    // Cookies of the last reply; names compared without regard to case.
    wxString GetCookie(const wxString& name) const;
    wxStringToStringHashMap::const_iterator FindCookie(const wxString& name) const;
    wxStringToStringHashMap::iterator FindCookie(const wxString& name);
    void ClearCookies() { m_cookies.clear(); }
    const wxStringToStringHashMap& GetCookies() const { return m_cookies; }

protected:
    // req: 0 GET, 1 POST. Sends the request and reads the status line.
    bool BuildRequest(const wxString& path, int req);

    wxStringToStringHashMap m_cookies;

private:
    static wxString Find(const HeaderList& list, const wxString& name);
    static void Put(HeaderList& list, const wxString& name, const wxString& value);
    bool SendRequestHeaders();
    // BuildRequest's steps.
    bool RequestIsClean(const wxString& path) const;
    void ForgetReply();
    void AddDefaultHeaders();
    void UseThisThreadsWaitMode();
    void TakeReplyHead();
    friend class KTBHTTPStream;
    // Writes all of data, each wait bounded as ReadSome's.
    bool SendAll(const char* data, size_t len);
    bool HasOpenSocket() const;
    // Up to len of the bytes read past the reply's head.
    size_t TakePending(char* buf, size_t len);
    // ReadSome's read from the socket itself.
    size_t Receive(char* buf, size_t len);
    void EndExchange();
    // The longest one wait may last now: the exchange's time left, at most
    // the protocol time-out.
    long WaitLimit() const;
    enum WaitFor
    {
        WAIT_CONNECT,
        WAIT_READ,
        WAIT_WRITE
    };
    // Waits at most ms for the connection, for data or for room to write, in
    // short steps while a cancel flag is set, so that the flag ends it soon.
    // Every wait of an exchange goes through here.
    bool WaitInSteps(WaitFor what, long ms);

    HeaderList m_requestHeaders;
    HeaderList m_replyHeaders;
    wxString m_hostHeader;   // set by Connect, sent with every request
    bool m_hostSet;
    wxString m_postText;
    wxSockAddress* m_addr;
    int m_responseCode;
    bool m_read;             // the reply's headers have been parsed
    std::string m_pending;   // received after the line the head reader took: the body's first bytes
    long m_exchangeLimitMs;
    std::chrono::steady_clock::time_point m_deadline;
    const std::atomic<bool>* m_cancel = nullptr;

    wxDECLARE_NO_COPY_CLASS(KTBHTTP);
};

#endif
