#include "upload/MyFTP.h"

#include <wx/arrstr.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "platform/MonotonicClock.h"
#include "platform/TcpConnect.h"
#include "platform/Utf8Text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace
{
const char* const UNKNOWN_FOLDER = "\n";   // no folder name can hold a line end

// How often a wait looks at the stop flag.
const int STOP_CHECK_MS = 100;

// Waits until fd is ready for events; false after timeoutMs, on an error, or
// once *stop (when given) is set.
bool WaitFd(int fd, short events, int timeoutMs, const std::atomic<bool>* stop)
{
    const long long deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        if (stop && stop->load())
            return false;
        const long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        pollfd p = {fd, events, 0};
        const int r = poll(&p, 1, (int)(stop ? std::min<long long>(left, STOP_CHECK_MS) : left));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// The fields of a listing line, split at blanks.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t from = line.find_first_not_of(" \t", at);
        if (from == std::string_view::npos)
            break;
        at = std::min(line.find_first_of(" \t", from), line.size());
        fields.push_back(line.substr(from, at - from));
    }
    return fields;
}

bool AllOf(std::string_view s, std::string_view chars)
{
    return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

// A file's type and permissions as "ls -l" shows them: "drwxr-xr-x",
// "-rw-r--r--", with "+", "@" or "." after them on some systems.
bool IsModeField(std::string_view f)
{
    if (f.size() == 11 && std::string_view("+@.").find(f[10]) != std::string_view::npos)
        f.remove_suffix(1);
    return f.size() == 10 && std::string_view("-bcdlpsD").find(f[0]) != std::string_view::npos &&
           AllOf(f.substr(1), "-rwxsStTlL");
}

// "01-31-26" or "01-31-2026", the date of the MS-DOS form.
bool IsDosDate(std::string_view f)
{
    return (f.size() == 8 || f.size() == 10) && f[2] == '-' && f[5] == '-' && AllOf(f.substr(0, 2), "0123456789") &&
           AllOf(f.substr(3, 2), "0123456789") && AllOf(f.substr(6), "0123456789");
}

// "09:41AM", "9:41PM" or "21:41", the time of the MS-DOS form.
bool IsDosTime(std::string_view f)
{
    if (f.size() > 2 && (f.substr(f.size() - 2) == "AM" || f.substr(f.size() - 2) == "PM"))
        f.remove_suffix(2);
    const size_t colon = f.find(':');
    return (colon == 1 || colon == 2) && f.size() == colon + 3 && AllOf(f.substr(0, colon), "0123456789") &&
           AllOf(f.substr(colon + 1), "0123456789");
}

// A line of a long listing, the name after the file's details: the "ls -l"
// form ("-rw-r--r-- 1 owner group 400003 Jan 01 00:00 IMG_0001.JPG") or the
// MS-DOS form ("01-01-26  12:00AM  400003 IMG_0001.JPG").
bool IsLongForm(const std::vector<std::string_view>& f)
{
    if (f.size() >= 2 && IsModeField(f[0]))
        return true;
    return f.size() >= 4 && IsDosDate(f[0]) && IsDosTime(f[1]) && (f[2] == "<DIR>" || AllOf(f[2], "0123456789,"));
}

bool IsMonth(std::string_view f)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (f.size() != 3)
        return false;
    for (const char* m : months)
        if (std::tolower((unsigned char)f[0]) == m[0] && std::tolower((unsigned char)f[1]) == m[1] &&
            std::tolower((unsigned char)f[2]) == m[2])
            return true;
    return false;
}

bool IsDay(std::string_view f)
{
    return (f.size() == 1 || f.size() == 2) && AllOf(f, "0123456789");
}

// "00:00", "9:41" or a year, "2026".
bool IsTimeOrYear(std::string_view f)
{
    const size_t colon = f.find(':');
    if (colon == std::string_view::npos)
        return f.size() == 4 && AllOf(f, "0123456789");
    return (colon == 1 || colon == 2) && f.size() == colon + 3 && AllOf(f.substr(0, colon), "0123456789") &&
           AllOf(f.substr(colon + 1), "0123456789");
}

// "2026-01-01", the date some servers give in the "ls -l" form.
bool IsIsoDate(std::string_view f)
{
    return f.size() == 10 && f[4] == '-' && f[7] == '-' && AllOf(f.substr(0, 4), "0123456789") &&
           AllOf(f.substr(5, 2), "0123456789") && AllOf(f.substr(8), "0123456789");
}

// Where the name of a long-form line begins, as FTP clients read these
// lines: after the date and time (or year) that follow the file's size in
// the "ls -l" form, after the size (or "<DIR>") in the MS-DOS form; npos when
// the line has no such fields.
size_t LongFormNameAt(std::string_view line, const std::vector<std::string_view>& f)
{
    size_t last = 0;   // the index of the field the name follows
    if (IsModeField(f[0])) {
        // The size, then "Jan 01 00:00", "01 Jan 2026" or "2026-01-01 00:00".
        for (size_t i = 2; i < f.size() && !last; ++i) {
            if (!AllOf(f[i - 1], "0123456789"))
                continue;
            if (i + 2 < f.size() && IsTimeOrYear(f[i + 2]) &&
                ((IsMonth(f[i]) && IsDay(f[i + 1])) || (IsDay(f[i]) && IsMonth(f[i + 1]))))
                last = i + 2;
            else if (i + 1 < f.size() && IsIsoDate(f[i]) && IsTimeOrYear(f[i + 1]) && f[i + 1].size() != 4)
                last = i + 1;
        }
    } else {
        last = 2;
    }
    if (!last || last + 1 >= f.size())
        return std::string_view::npos;
    return (size_t)(f[last].data() - line.data()) + f[last].size();
}

// The name a line of a listing gives (MyFTP::ListedName); allBlanks: the name
// of a long-form line begins after all the blanks that follow its details,
// else after the first of them.
bool ReadListedName(std::string line, bool allBlanks, wxString* name)
{
    name->clear();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::vector<std::string_view> f = Fields(line);
    if (IsLongForm(f)) {
        const size_t at = LongFormNameAt(line, f);
        if (at == std::string_view::npos)
            return false;
        const bool link = f[0][0] == 'l';
        line.erase(0, allBlanks ? line.find_first_not_of(" \t", at) : at + 1);
        // A link's target stands after its name.
        const size_t arrow = line.find(" -> ");
        if (link && arrow != std::string::npos)
            line.erase(arrow);
    }
    const size_t slash = line.rfind('/');
    if (slash != std::string::npos)
        line.erase(0, slash + 1);
    if (!line.empty())
        *name = FileNameToText(line);
    return true;
}

// Sends all n bytes; a send that cannot go on within timeoutMs fails.
// progress (when given) is called with the bytes taken so far after each
// send, and at least every STOP_CHECK_MS while a send waits for room.
bool SendAll(int fd, const char* data, size_t n, int timeoutMs, const std::atomic<bool>* stop,
             const std::function<void(size_t)>& progress = nullptr)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::send(fd, data + done, n - done, MSG_NOSIGNAL);
        if (w > 0) {
            done += (size_t)w;
            if (progress)
                progress(done);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!progress) {
                if (WaitFd(fd, POLLOUT, timeoutMs, stop))
                    continue;
                return false;
            }
            const long long deadline = MonotonicMs() + timeoutMs;
            bool room = false;
            while (!room) {
                const long long left = deadline - MonotonicMs();
                if (left <= 0 || (stop && stop->load()))
                    return false;
                room = WaitFd(fd, POLLOUT, (int)std::min<long long>(left, STOP_CHECK_MS), stop);
                progress(done);
            }
            continue;
        }
        return false;
    }
    return true;
}

// What an error number says, in the same words whatever the desktop's
// language: the log is read by whoever helps the user.
wxString ErrorText(int error)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c ? wxString::FromUTF8(strerror_l(error, c)) : wxString::Format("error %d", error);
}

bool HasForbiddenBytes(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Splits "a/b/c" into its non-empty components.
wxArrayString Components(const wxString& folder)
{
    wxArrayString parts;
    for (const wxString& part : wxSplit(folder, '/', '\0'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}
}

MyFTP::MyFTP() : m_folder(UNKNOWN_FOLDER), m_sizesFolder(UNKNOWN_FOLDER) {}

MyFTP::~MyFTP()
{
    Drop();
}

void MyFTP::CloseData()
{
    if (m_data >= 0) {
        m_unsentAtClose = UnsentBytes();
        ::close(m_data);
        m_data = -1;
    }
}

void MyFTP::Drop()
{
    CloseData();
    if (m_ctrl >= 0) {
        ::close(m_ctrl);
        m_ctrl = -1;
    }
    m_buf.clear();
    m_folder = UNKNOWN_FOLDER;
    m_sizesFolder = UNKNOWN_FOLDER;
    m_binary = false;
}

FtpResult MyFTP::Result(int code, bool ok) const
{
    FtpResult r;
    r.ok = ok;
    r.code = code;
    r.text = code < 0 ? m_lastFailure : m_lastReply;
    r.late = code < 0 && m_lastFailureLate;
    r.refused = code < 0 && m_lastFailureRefused;
    r.connectLate = code < 0 && m_lastFailureConnectLate;
    r.data = code < 0 && m_lastFailureData;
    r.noGreeting = code < 0 && m_lastFailureNoGreeting;
    return r;
}

FtpResult MyFTP::Failed(const wxString& why)
{
    SetFailure(why);
    return Result(-1, false);
}

void MyFTP::SetFailure(const wxString& why, bool late)
{
    m_lastFailure = why;
    m_lastFailureLate = late;
    m_lastFailureRefused = false;
    m_lastFailureConnectLate = false;
    m_lastFailureData = false;
    m_lastFailureNoGreeting = false;
}

int MyFTP::ConnectTo(const std::string& ip, unsigned short port)
{
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        SetFailure("not an IPv4 address: " + wxString::FromUTF8(ip.c_str()));
        return -1;
    }
    int error = 0;
    const int fd = ConnectTcp(addr, m_timeoutMs, m_stop, STOP_CHECK_MS, &error);
    if (fd < 0) {
        SetFailure(wxString::Format("cannot connect to %s:%u: %s", wxString::FromUTF8(ip.c_str()), (unsigned)port,
                                    ErrorText(error)));
        m_lastFailureRefused = error == ECONNREFUSED;
        m_lastFailureConnectLate = error == ETIMEDOUT;
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

FtpResult MyFTP::Connect(const wxString& ip, unsigned short port, const wxString& user, const wxString& password,
                         const std::function<bool()>& mayLogIn)
{
    Drop();
    m_ownAbilities = FtpServerAbilities();
    m_ctrl = ConnectTo(std::string(ip.utf8_str()), port);
    if (m_ctrl < 0)
        return Result(-1, false);
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN] = "";
    if (getpeername(m_ctrl, (sockaddr*)&peer, &len) != 0 || !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) {
        const int err = errno;
        Drop();
        return Failed("no peer address: " + ErrorText(err));
    }
    m_peer = text;
    int code = ReadReply();
    if (code < 0 && ((m_lastFailureLate && !m_replyBegun) || m_closedByPeer)) {
        // The connection was taken, and the server is not up to greet on it:
        // it closed the connection at once, or sent nothing (one that sends
        // its greeting too slowly is a server out of reach).
        const bool late = m_lastFailureLate;
        SetFailure(late ? wxString::Format("no greeting within %d s", (m_timeoutMs + 999) / 1000)
                        : wxString("the server closed the connection before its greeting"),
                   late);
        m_lastFailureNoGreeting = true;
        Drop();
        return Result(-1, false);
    }
    if (code / 100 != 2) {
        Drop();
        FtpResult turnedAway = Result(code, false);
        turnedAway.greeting = true;
        return turnedAway;
    }
    if (mayLogIn && !mayLogIn()) {
        Drop();
        return Failed("no login sent: the device is no longer known to be there");
    }
    code = SendCommand("USER " + user);
    if (code / 100 == 3)
        code = SendCommand("PASS " + password);
    if (code / 100 != 2) {
        const FtpResult r = Result(code, false);
        Drop();
        return r;
    }
    SendCommand("OPTS UTF8 ON");
    if (!IsConnected())
        return Result(m_lastCode, false);
    // The login folder, quoted in the reply to PWD.
    m_loginFolder.clear();
    if (SendCommand("PWD") == 257)
        m_loginFolder = QuotedFolder(m_lastReply);
    if (!IsConnected())
        return Result(m_lastCode, false);
    if (m_loginFolder.empty())
        m_loginFolder = "/";
    m_folder = wxString();
    m_sizesFolder = UNKNOWN_FOLDER;
    return Result(m_lastCode, true);
}

void MyFTP::Close()
{
    if (m_ctrl >= 0 && m_data < 0)
        SendCommand("QUIT");
    Drop();
}

bool MyFTP::SendLine(const std::string& line)
{
    const std::string out = line + "\r\n";
    return SendAll(m_ctrl, out.data(), out.size(), m_timeoutMs, m_stop);
}

bool MyFTP::ReadLineFrom(std::string* buf, const std::function<bool(std::string*)>& more, std::string* line)
{
    for (;;) {
        const size_t eol = buf->find('\n');
        if (eol != std::string::npos) {
            line->assign(*buf, 0, eol);
            buf->erase(0, eol + 1);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            return true;
        }
        if (buf->size() > 65536)
            return false;   // no reply line is that long
        if (!more(buf))
            return false;
    }
}

bool MyFTP::ReadLine(std::string* line)
{
    return ReadLineFrom(
        &m_buf,
        [this](std::string* buf) {
            // The reply's limit holds however its bytes trickle in; the final
            // reply of an upload waits while the upload's bytes still drain.
            for (;;) {
                long long left = m_replyDeadline - MonotonicMs();
                if (left <= 0 && m_draining && DataDrained()) {
                    m_replyDeadline = MonotonicMs() + m_timeoutMs;
                    left = m_timeoutMs;
                }
                if (left <= 0)
                    return false;
                // Draining, the wait looks at the data connection every second
                // (a tenth of one for a draining call).
                const long long slice =
                    m_draining ? std::min<long long>(left, m_drainProgress ? STOP_CHECK_MS : 1000) : left;
                if (WaitFd(m_ctrl, POLLIN, (int)std::min<long long>(slice, m_timeoutMs), m_stop))
                    break;
                if (!m_draining || (m_stop && m_stop->load()))
                    return false;
                if (DataDrained())
                    m_replyDeadline = MonotonicMs() + m_timeoutMs;
                if (m_drainProgress)
                    m_drainProgress();
            }
            char chunk[4096];
            const ssize_t n = ::recv(m_ctrl, chunk, sizeof chunk, 0);
            if (n > 0) {
                buf->append(chunk, (size_t)n);
                m_replyBegun = true;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                m_closedByPeer = true;
                return false;
            }
            return true;
        },
        line);
}

unsigned long long MyFTP::UnsentBytes() const
{
    if (m_data < 0)
        return m_unsentAtClose;
    int unsent = 0;
    if (::ioctl(m_data, SIOCOUTQ, &unsent) != 0 || unsent < 0)
        return 0;
    return (unsigned long long)unsent;
}

bool MyFTP::DataDrained()
{
    // Bytes in the send queue not yet acknowledged by the server's host: they
    // leave as the server reads, where the network or the server is slow. What
    // its host took but the server has not read yet is not seen from here:
    // that buffer's worth is to be read within the limit.
    if (m_data < 0)
        return false;
    const long long unsent = (long long)UnsentBytes();
    const bool drained = m_unsent >= 0 && unsent < m_unsent;
    m_unsent = unsent;
    return drained;
}

FtpReply MyFTP::ReadReplyFrom(const std::function<bool(std::string*)>& nextLine)
{
    FtpReply reply;
    std::string line;
    if (!nextLine(&line)) {
        reply.text = "no reply (connection lost, timed out or stopped)";
        return reply;
    }
    if (line.size() < 3 || !isdigit((unsigned char)line[0]) || !isdigit((unsigned char)line[1]) ||
        !isdigit((unsigned char)line[2])) {
        reply.text = "not an FTP reply";
        return reply;
    }
    std::string all = line;
    if (line.size() > 3 && line[3] == '-') {
        // Multi-line reply: ends with the same code and a blank.
        const std::string end = line.substr(0, 3) + " ";
        for (int count = 0;; ++count) {
            std::string next;
            if (count > 1000 || !nextLine(&next)) {
                reply.text = "a multi-line reply without its end";
                return reply;
            }
            all += "\n" + next;
            if (next.compare(0, 4, end) == 0)
                break;
        }
    }
    reply.text = Utf8ToText(all);
    reply.code = std::atoi(line.substr(0, 3).c_str());
    return reply;
}

int MyFTP::ReadReply()
{
    m_replyDeadline = MonotonicMs() + m_timeoutMs;
    m_closedByPeer = false;
    m_replyBegun = !m_buf.empty();
    const FtpReply reply = ReadReplyFrom([this](std::string* line) { return ReadLine(line); });
    if (reply.code < 0) {
        const bool late = MonotonicMs() >= m_replyDeadline && !(m_stop && m_stop->load());
        SetFailure(late ? wxString::Format("no whole reply within %d s", (m_timeoutMs + 999) / 1000) : reply.text,
                   late);
        Drop();
        return -1;
    }
    m_lastReply = reply.text;
    // 421: the service closes, and the server with it closes the connection
    // (at any step, a greeting's too): nothing more is sent on it. The reply
    // stays the last command's.
    if (reply.code == 421)
        Drop();
    return reply.code;
}

wxString MyFTP::QuotedFolder(const wxString& reply)
{
    wxString path;
    const int open = reply.Find('"');
    if (open == wxNOT_FOUND)
        return path;
    for (size_t i = open + 1; i < reply.length(); ++i) {
        if (reply[i] == '"') {
            if (i + 1 < reply.length() && reply[i + 1] == '"') {
                path += '"';
                ++i;
                continue;
            }
            break;
        }
        path += reply[i];
    }
    return path;
}

long long MyFTP::ReplySize(const wxString& text)
{
    const std::string reply = TextToUtf8(text);
    if (reply.size() < 5 || reply[3] != ' ')
        return -1;
    unsigned long long value = 0;
    size_t i = 4;
    for (; i < reply.size() && isdigit((unsigned char)reply[i]); ++i) {
        if (value > (unsigned long long)(LLONG_MAX / 10) - 9)
            return -1;
        value = value * 10 + (unsigned)(reply[i] - '0');
    }
    if (i == 4 || (i < reply.size() && reply[i] != ' ' && reply[i] != '\r' && reply[i] != '\n'))
        return -1;
    return (long long)value;
}

int MyFTP::PassivePort(const wxString& text)
{
    // (h1,h2,h3,h4,p1,p2): only the port is taken.
    const std::string reply = TextToUtf8(text);
    const size_t open = reply.find('(');
    const size_t close = open == std::string::npos ? std::string::npos : reply.find(')', open);
    int h[4], p1 = -1, p2 = -1;
    if (close == std::string::npos ||
        std::sscanf(reply.c_str() + open + 1, "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p1, &p2) != 6 ||
        p1 < 0 || p1 > 255 || p2 < 0 || p2 > 255)
        return -1;
    return (p1 << 8) | p2;
}

bool MyFTP::CanSend(const wxString& text)
{
    return !HasForbiddenBytes(TextToFileName(text)) && text.find(wxUniChar(0)) == wxString::npos;
}

int MyFTP::SendCommand(const wxString& command)
{
    if (m_ctrl < 0) {
        SetFailure("not connected");
        return m_lastCode = -1;
    }
    if (!CanSend(command)) {
        m_lastReply = "refused: line end or NUL in the command";
        SetFailure(m_lastReply);
        return m_lastCode = -1;
    }
    // A byte a saved account or path held outside UTF-8 goes out as it was.
    const std::string bytes = TextToFileName(command);
    if (!SendLine(bytes)) {
        SetFailure("the connection was lost while sending");
        Drop();
        return m_lastCode = -1;
    }
    return m_lastCode = ReadReply();
}

FtpResult MyFTP::GoToFolder(const wxString& folder)
{
    if (m_ctrl < 0)
        return Failed("not connected");
    const wxArrayString parts = Components(folder);
    const wxString target = wxJoin(parts, '/', '\0');
    if (target == m_folder)
        return Result(0, true);
    m_folder = UNKNOWN_FOLDER;
    int code = SendCommand("CWD " + m_loginFolder);
    if (code / 100 != 2)
        return Result(code, false);
    // The deepest folder that exists, tried from the whole path upward.
    size_t have = parts.size();
    while (have > 0) {
        wxArrayString head(parts);
        head.resize(have);
        code = SendCommand("CWD " + wxJoin(head, '/', '\0'));
        if (code / 100 == 2)
            break;
        if (code < 0 || !IsConnected())
            return Result(code, false);
        --have;
    }
    for (size_t i = have; i < parts.size(); ++i) {
        code = SendCommand("MKD " + parts[i]);
        if (code / 100 != 2)
            return Result(code, false);
        code = SendCommand("CWD " + parts[i]);
        if (code / 100 != 2)
            return Result(code, false);
    }
    m_folder = target;
    if (have < parts.size())
        m_sizesFolder = target;   // made just now: what SIZE does not find there is not there
    return Result(code, true);
}

FtpResult MyFTP::EnterFolderAgain()
{
    if (m_ctrl < 0 || m_folder == UNKNOWN_FOLDER)
        return Failed("not connected, or in no known folder");
    wxString path = m_loginFolder;
    if (!m_folder.empty())
        path += (path.EndsWith("/") ? "" : "/") + m_folder;
    const int code = SendCommand("CWD " + path);
    if (code / 100 == 2)
        return Result(code, true);
    m_folder = UNKNOWN_FOLDER;   // wherever the server stands now, the next transfer walks its folders anew
    return Result(code, false);
}

bool MyFTP::SetBinary()
{
    if (m_binary)
        return true;
    m_binary = SendCommand("TYPE I") / 100 == 2;
    return m_binary;
}

long long MyFTP::GetFileSize(const wxString& name)
{
    if (!SetBinary())
        return -1;
    const int code = SendCommand("SIZE " + name);
    if (code != 213) {
        if (code > 0)
            m_sizeRefusal = m_lastReply;
        // Unknown, or not implemented: the server has no SIZE. Other refusals
        // may be a file that is not there (see SizeAbility).
        if (code == 500 || code == 502)
            LearnSize(FtpServerAbilities::Size::No);
        return -1;
    }
    // "213 <digits>"
    const long long size = ReplySize(m_lastReply);
    if (size >= 0) {
        LearnSize(FtpServerAbilities::Size::Yes);
        m_sizesFolder = m_folder;
    }
    return size;
}

FtpServerAbilities::Size MyFTP::SizeAbility()
{
    if (m_abilities->size != FtpServerAbilities::Size::Unknown)
        return m_abilities->size;
    const int code = SendCommand("FEAT");
    if (code == 211) {
        // "211-..." then one feature a line, each led by a blank, its name
        // first ("SIZE", "MLST type*;size*;", ...), then "211 ...".
        bool listed = false;
        const wxArrayString lines = wxSplit(m_lastReply, '\n', '\0');
        for (size_t i = 1; i + 1 < lines.size(); ++i)
            listed = listed || lines[i].Strip(wxString::both).BeforeFirst(' ').IsSameAs("SIZE", false);
        LearnSize(listed ? FtpServerAbilities::Size::Yes : FtpServerAbilities::Size::No);
    } else if (code / 100 == 5) {
        LearnSize(FtpServerAbilities::Size::No);
    }
    return m_abilities->size;
}

void MyFTP::LearnSize(FtpServerAbilities::Size size)
{
    // A server that gave sizes and now answers SIZE as unknown (500, 502) was
    // changed (restarted with another set-up, say): learnt again.
    if (m_abilities->size == size)
        return;
    m_abilities->size = size;
    if (size == FtpServerAbilities::Size::No)
        wxLogMessage("The FTP server at %s gives no file sizes (%s): uploads there are taken at its final reply.",
                     m_peer, m_sizeRefusal);
}

bool MyFTP::FolderTellsAbsence() const
{
    return m_folder != UNKNOWN_FOLDER && m_sizesFolder == m_folder;
}

FtpResult MyFTP::ListNames(FtpListing* listing)
{
    *listing = FtpListing();
    const FtpResult data = OpenData();
    if (!data)
        return data;
    const int code = SendCommand("NLST");
    if (code / 100 != 1) {
        // 450, 550: refused here, or (some servers) an empty folder; either
        // way the listing tells nothing.
        CloseData();
        return Result(code, false);
    }
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(m_data, chunk, sizeof chunk, 0);
        if (n > 0) {
            bytes.append(chunk, (size_t)n);
            if (bytes.size() > LISTING_LIMIT)
                break;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFd(m_data, POLLIN, m_timeoutMs, m_stop))
            continue;
        CloseData();
        Drop();
        return Failed("the data connection failed or stalled");
    }
    const bool cut = bytes.size() > LISTING_LIMIT;
    CloseData();
    const int end = ReadReply();
    if (end / 100 != 2 || cut)
        return end < 0 ? Result(-1, false) : Result(cut ? 0 : end, false);
    // One name a line; some servers give each with its folder in front, or
    // after its details.
    size_t at = 0;
    while (at < bytes.size()) {
        size_t eol = bytes.find('\n', at);
        if (eol == std::string::npos)
            eol = bytes.size();
        std::string line = bytes.substr(at, eol - at);
        at = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        wxString name, asWritten;
        if (!ReadListedName(line, true, &name)) {
            listing->unread.push_back(FileNameToText(line));
            continue;
        }
        // A name that begins with blanks, after the details that stand
        // before it: read either way, both are taken.
        ReadListedName(line, false, &asWritten);
        for (const wxString& n : {name, asWritten})
            if (!n.empty())
                listing->names.insert(n);
    }
    return Result(end, true);
}

bool FtpListing::MayHold(const wxString& name) const
{
    if (names.count(name))
        return true;
    // A line that could not be read may name it: it takes the name.
    for (const wxString& line : unread) {
        for (size_t at = line.find(name); at != wxString::npos; at = line.find(name, at + 1))
            if (at == 0 || line[at - 1] == ' ')
                return true;
    }
    return false;
}

bool MyFTP::ListedName(const std::string& line, wxString* name)
{
    return ReadListedName(line, true, name);
}

FtpResult MyFTP::OpenData()
{
    if (!SetBinary())
        return Result(m_lastCode, false);
    const int pasv = SendCommand("PASV");
    if (pasv != 227) {
        // Said as what it is: a server that lacks the command, or one that
        // refused it (a server that cannot open the port, say).
        // (A 4xx reply refuses it for now: the service closes, say.)
        if (pasv == 502)
            wxLogError(_("The FTP server doesn't support passive mode."));
        else if (pasv / 100 == 5)
            wxLogError(_("The FTP server refused passive mode (%s)."), m_lastReply);
        return Result(pasv, false);
    }
    // Only the port is taken; the host is the control connection's peer, so
    // a reply cannot send the data anywhere else.
    const int port = PassivePort(m_lastReply);
    if (port < 0)
        return Failed("the reply to PASV names no port: " + m_lastReply);
    m_data = ConnectTo(std::string(m_peer.utf8_str()), (unsigned short)port);
    m_unsentAtClose = 0;
    if (m_data < 0) {
        m_lastFailureData = true;
        return Result(-1, false);
    }
    return Result(pasv, true);
}

FtpResult MyFTP::BeginUpload(const wxString& name, unsigned long long offset, unsigned long long* offsetUsed)
{
    *offsetUsed = 0;
    const FtpResult data = OpenData();
    if (!data)
        return data;
    if (offset > 0) {
        const int rest = SendCommand(wxString::Format("REST %llu", offset));
        if (rest == 350)
            *offsetUsed = offset;
        else if (!IsConnected())
            return Result(rest, false);   // lost, or closed with its reply (421)
    }
    const int code = SendCommand("STOR " + name);
    if (code / 100 != 1) {
        CloseData();
        FtpResult refused = Result(code, false);
        refused.stor = code >= 0;
        return refused;
    }
    return Result(code, true);
}

FtpResult MyFTP::ReadBack(const wxString& name, unsigned long long offset, unsigned long long length,
                          const std::function<bool(const char* bytes, size_t n)>& take)
{
    const FtpResult data = OpenData();
    if (!data)
        return data;
    int code = offset > 0 ? SendCommand(wxString::Format("REST %llu", offset)) : 350;
    if (code == 350)
        code = SendCommand("RETR " + name);
    if (code / 100 != 1) {
        const FtpResult refused = Result(code, false);
        CloseData();
        // A server keeps a restart point until a transfer takes it: a STOR
        // after a refused RETR would take this one.
        if (offset > 0 && IsConnected()) {
            const int reset = SendCommand("REST 0");
            if (!IsConnected())
                return Result(reset, false);
        }
        return refused;
    }
    char chunk[16384];
    unsigned long long got = 0;
    while (got < length) {
        const ssize_t n = ::recv(m_data, chunk, (size_t)std::min<unsigned long long>(sizeof chunk, length - got), 0);
        if (n > 0) {
            got += (unsigned long long)n;
            if (!take(chunk, (size_t)n))
                break;
            continue;
        }
        if (n == 0)
            break;   // the file ended
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFd(m_data, POLLIN, m_timeoutMs, m_stop))
            continue;
        CloseData();
        Drop();   // the server's word on this transfer would come out of turn
        return Failed("the data connection failed or stalled");
    }
    CloseData();
    // 226, or 426 for a transfer cut short here: either ends the RETR.
    code = ReadReply();
    return Result(code, code > 0);
}

FtpResult MyFTP::Write(const char* data, size_t n, const std::function<void(size_t taken)>& progress)
{
    if (!SendAll(m_data, data, n, m_timeoutMs, m_stop, progress)) {
        const int error = errno;
        const wxString why = "the data connection failed or stalled";
        // Cut by the server (a disk that filled, say): its final reply says
        // why. A stall or a stop reads nothing more.
        if ((error != EPIPE && error != ECONNRESET) || m_ctrl < 0)
            return Failed(why);
        CloseData();
        const int code = ReadReply();
        if (code < 0)
            return Failed(why);
        FtpResult cut = Result(code, false);
        cut.stor = true;
        return cut;
    }
    FtpResult r;
    r.ok = true;
    r.code = 0;
    return r;
}

FtpResult MyFTP::EndUpload(const std::function<void()>& draining)
{
    m_drainProgress = draining;
    // Only the end of the bytes is sent now: the connection stays open to
    // watch them leave while the server still reads.
    if (m_data >= 0 && ::shutdown(m_data, SHUT_WR) == 0) {
        m_draining = true;
        m_unsent = -1;
        DataDrained();
    }
    const int code = ReadReply();
    m_draining = false;
    m_drainProgress = nullptr;
    CloseData();
    FtpResult end = Result(code, code / 100 == 2);
    end.stor = code >= 0;
    return end;
}

void MyFTP::AbortUpload()
{
    CloseData();
    if (m_ctrl >= 0)
        ReadReply();
}
