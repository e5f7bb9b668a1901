#include "web/KTBHTTP.h"

#include "core/KTBHelpers.h"
#include "platform/TcpConnect.h"

#include <wx/app.h>
#include <wx/base64.h>
#include <wx/sckaddr.h>
#include <wx/thread.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A CR or LF would end the line early and let the text add its own header.
bool HasLineBreak(const wxString& s)
{
    return s.find_first_of(wxT("\r\n")) != wxString::npos;
}

// Whether a TCP connection to addr opens within ms: a non-blocking connect of
// its own, given up early once *cancel is set.
bool PeerAnswers(const wxSockAddress& addr, long ms, const std::atomic<bool>* cancel)
{
    const wxIPV4address* ip = dynamic_cast<const wxIPV4address*>(&addr);
    if (!ip)
        return true;   // nothing to look at here; the connection itself decides
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(ip->Service());
    if (inet_pton(AF_INET, ip->IPAddress().utf8_str(), &sa.sin_addr) != 1)
        return false;
    int error = 0;
    const int fd = ConnectTcp(sa, ms, cancel, 200, &error);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// One reply line ending in CR LF (a lone LF stays in the line), from the
// bytes of *pending first, then from receive; what follows the line is kept
// in *pending. Bounded in length (KTBHTTP::MAX_LINE_BYTES).
wxProtocolError ReadHeadLine(const std::function<size_t(char*, size_t)>& receive, std::string* pending,
                             wxString& result)
{
    result.clear();
    std::string line;
    char buf[1024];
    for (;;) {
        // Read what has arrived and keep back what follows the line. (The
        // library's Peek changes the socket's wait mode, which ties the socket
        // to the main loop even when this runs on a worker thread.)
        size_t got;
        if (!pending->empty()) {
            got = std::min(sizeof buf, pending->size());
            memcpy(buf, pending->data(), got);
            pending->erase(0, got);
        } else {
            got = receive(buf, sizeof buf);
        }
        if (got == 0)
            return wxPROTO_NETERR;   // closed, an error, out of time or cancelled

        // Take bytes up to and including the first LF; a CR LF ends the line,
        // also when the CR came with the previous chunk.
        size_t n = got;
        const char* lf = static_cast<const char*>(memchr(buf, '\n', got));
        bool end = false;
        if (lf) {
            n = lf - buf + 1;
            const char before = n >= 2 ? buf[n - 2] : (line.empty() ? '\0' : line.back());
            end = before == '\r';
        }
        if (n < got)
            pending->insert(0, buf + n, got - n);
        line.append(buf, n);
        if (end) {
            line.resize(line.size() - 2);
            if (line.size() > KTBHTTP::MAX_LINE_BYTES)
                return wxPROTO_PROTERR;
            // Byte for byte, as the library's own line reader gives it.
            result = wxString(line.data(), wxConvISO8859_1, line.size());
            return wxPROTO_NOERR;
        }
        if (line.size() > KTBHTTP::MAX_LINE_BYTES + 1)   // room for a CR still to be ended by LF
            return wxPROTO_PROTERR;
    }
}

}   // namespace

// ----------------------------------------------------------------------------
// KTBHTTPStream

KTBHTTPStream::KTBHTTPStream(KTBHTTP* http) : wxSocketInputStream(*http), m_http(http), m_httpsize((size_t)-1) {}

KTBHTTPStream::~KTBHTTPStream()
{
    m_http->Abort();
}

size_t KTBHTTPStream::OnSysRead(void* buffer, size_t size)
{
    // What came with the reply's head is the body's beginning.
    if (!m_http->m_pending.empty())
        return m_http->TakePending(static_cast<char*>(buffer), size);
    return wxSocketInputStream::OnSysRead(buffer, size);
}

// ----------------------------------------------------------------------------
// KTBHTTP

KTBHTTP::KTBHTTP()
    : m_hostSet(false),
      m_addr(NULL),
      m_responseCode(0),
      m_read(false),
      m_exchangeLimitMs(DEFAULT_EXCHANGE_MS),
      m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(DEFAULT_EXCHANGE_MS))
{
}

long KTBHTTP::GetExchangeTimeLeft() const
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? (long)left : 0;
}

KTBHTTP::~KTBHTTP()
{
    ClearCookies();
    delete m_addr;
    m_addr = NULL;
}

wxString KTBHTTP::Find(const HeaderList& list, const wxString& name)
{
    for (HeaderList::const_iterator it = list.begin(); it != list.end(); ++it)
        if (it->first.CmpNoCase(name) == 0)
            return it->second;
    return wxString();
}

void KTBHTTP::Put(HeaderList& list, const wxString& name, const wxString& value)
{
    for (HeaderList::iterator it = list.begin(); it != list.end(); ++it) {
        if (it->first.CmpNoCase(name) == 0) {
            it->second = value;
            return;
        }
    }
    list.push_back(std::make_pair(name, value));
}

void KTBHTTP::SetHeader(const wxString& name, const wxString& value)
{
    Put(m_requestHeaders, name, value);
}

wxString KTBHTTP::GetHeader(const wxString& name) const
{
    return Find(m_read ? m_replyHeaders : m_requestHeaders, name);
}

void KTBHTTP::ClearHeaders()
{
    m_requestHeaders.clear();
    m_replyHeaders.clear();
    if (m_hostSet)
        Put(m_requestHeaders, wxT("Host"), m_hostHeader);
}

wxString KTBHTTP::GetContentType() const
{
    return Find(m_replyHeaders, wxT("Content-Type"));
}

bool KTBHTTP::Abort()
{
    return wxSocketBase::Close();
}

bool KTBHTTP::Connect(const wxSockAddress& addr, bool WXUNUSED(wait))
{
    if (m_addr) {
        delete m_addr;
        m_addr = NULL;
        Close();
    }
    m_addr = addr.Clone();

    const wxIPV4address* ip = dynamic_cast<const wxIPV4address*>(&addr);
    if (ip) {
        wxString host = ip->OrigHostname();
        const unsigned short port = ip->Service();
        if (port != 0 && port != 80)
            host << wxT(":") << port;
        m_hostHeader = host;
        m_hostSet = true;
        Put(m_requestHeaders, wxT("Host"), host);
    }
    m_lastError = wxPROTO_NOERR;
    return true;
}

bool KTBHTTP::Connect(const wxString& host, unsigned short port, bool wait)
{
    wxIPV4address addr;
    addr.Hostname(host);
    addr.Service(port);
    return Connect(addr, wait);
}

// Request headers belong to one exchange: after it only "Host" (from Connect) stays.
void KTBHTTP::EndExchange()
{
    m_requestHeaders.clear();
    if (m_hostSet)
        Put(m_requestHeaders, wxT("Host"), m_hostHeader);
}

wxInputStream* KTBHTTP::GetInputStream(const wxString& path)
{
    m_lastError = wxPROTO_CONNERR;
    if (!m_addr)
        return NULL;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0L, m_exchangeLimitMs));

    // Off the main thread the library's connect blocks with no limit of its
    // own (a silent host would hold it for minutes), so a connection of our
    // own, with the limit, looks first whether the peer answers at all.
    if (!wxIsMainThread() && !PeerAnswers(*m_addr, std::min(10000L, GetExchangeTimeLeft()), m_cancel))
        return NULL;
    // Wait only when the attempt is still in progress (loopback may finish at once).
    if (!wxSocketClient::Connect(*m_addr, false) && LastError() == wxSOCKET_WOULDBLOCK) {
        WaitInSteps(WAIT_CONNECT, std::min(10000L, GetExchangeTimeLeft()));
    }
    if (!IsConnected())
        return NULL;

    if (!BuildRequest(path, m_postText.empty() ? 0 : 1))
        return NULL;

    KTBHTTPStream* stream = new KTBHTTPStream(this);
    stream->m_httpsize = ContentLength(m_replyHeaders);

    Notify(false);
    SetFlags(wxSOCKET_WAITALL | wxSOCKET_BLOCK);
    m_lastError = wxPROTO_NOERR;
    return stream;
}

size_t KTBHTTP::ContentLength(const HeaderList& headers)
{
    // A length that is not a plain number counts as none: the size is unknown.
    long long length;
    if (KTBParseDecimal(std::string(Find(headers, wxT("Content-Length")).utf8_str()), 0,
                        (long long)std::min<unsigned long long>(SIZE_MAX - 1, LLONG_MAX), &length))
        return (size_t)length;
    return (size_t)-1;
}

bool KTBHTTP::SendRequestHeaders()
{
    wxString head;
    for (HeaderList::const_iterator it = m_requestHeaders.begin(); it != m_requestHeaders.end(); ++it)
        head << it->first << wxT(": ") << it->second << wxT("\r\n");
    head << wxT("\r\n");
    const wxScopedCharBuffer bytes = head.utf8_str();
    return SendAll(bytes.data(), bytes.length());
}

long KTBHTTP::WaitLimit() const
{
    return std::min(GetExchangeTimeLeft(), GetTimeout() * 1000L);
}

bool KTBHTTP::HasOpenSocket() const
{
    return IsOk() && GetSocket() != (wxSOCKET_T)-1;
}

// The bytes themselves move with send() and recv() on the socket's descriptor,
// never waiting: the library's own reads and writes wait with its time-out,
// which knows neither the exchange's limit nor the cancel flag, and changing
// the socket's flags to stop them would tie a worker's socket to the main loop.
// Every wait is WaitInSteps.
bool KTBHTTP::SendAll(const char* data, size_t len)
{
    while (len > 0) {
        const long left = WaitLimit();
        if (left <= 0 || !WaitInSteps(WAIT_WRITE, left) || !HasOpenSocket())
            return false;
        const ssize_t n = send(GetSocket(), data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (n > 0) {
            data += n;
            len -= (size_t)n;
        }
    }
    return true;
}

size_t KTBHTTP::ReadSome(char* buf, size_t len)
{
    if (len == 0)
        return 0;
    if (!m_pending.empty())
        return TakePending(buf, len);
    return Receive(buf, len);
}

size_t KTBHTTP::Receive(char* buf, size_t len)
{
    for (;;) {
        const long left = WaitLimit();
        if (left <= 0 || !WaitInSteps(WAIT_READ, left) || !HasOpenSocket())
            return 0;
        const ssize_t n = recv(GetSocket(), buf, len, MSG_DONTWAIT);
        if (n > 0)
            return (size_t)n;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return 0;   // the end of the connection, or an error
    }
}

size_t KTBHTTP::TakePending(char* buf, size_t len)
{
    const size_t n = std::min(len, m_pending.size());
    memcpy(buf, m_pending.data(), n);
    m_pending.erase(0, n);
    return n;
}

bool KTBHTTP::BuildRequest(const wxString& path, int req)
{
    if (req != 0 && req != 1)
        return false;
    const bool post = req == 1;
    wxScopedCharBuffer body;
    if (post) {
        body = m_postText.utf8_str();
        if (!m_postText.empty() && body.length() == 0) {
            m_lastError = wxPROTO_INVVAL;
            return false;
        }
    }

    const wxString line = wxString::Format(wxT("%s %s HTTP/1.0\r\n"), post ? wxT("POST") : wxT("GET"), path);
    const wxScopedCharBuffer lineBytes = line.utf8_str();
    if ((!path.empty() && lineBytes.length() == 0) || !RequestIsClean(path)) {
        m_lastError = wxPROTO_INVVAL;
        return false;
    }

    if (post && Find(m_requestHeaders, wxT("Content-Length")).empty())
        Put(m_requestHeaders, wxT("Content-Length"), wxString::Format(wxT("%lu"), (unsigned long)body.length()));
    ForgetReply();
    AddDefaultHeaders();

    SaveState();
    UseThisThreadsWaitMode();
    bool sent = SendAll(lineBytes.data(), lineBytes.length()) && SendRequestHeaders();
    if (sent && post)
        sent = SendAll(body.data(), body.length());
    if (post)
        m_postText.clear();
    EndExchange();
    if (!sent) {
        m_lastError = wxPROTO_NETERR;
        RestoreState();
        return false;
    }

    TakeReplyHead();
    RestoreState();
    return m_lastError == wxPROTO_NOERR;
}

// No line break in the path or a header, no colon in a header's name: the
// text cannot end the request line early or add a header of its own.
bool KTBHTTP::RequestIsClean(const wxString& path) const
{
    if (HasLineBreak(path))
        return false;
    for (HeaderList::const_iterator it = m_requestHeaders.begin(); it != m_requestHeaders.end(); ++it)
        if (HasLineBreak(it->first) || HasLineBreak(it->second) || it->first.Find(wxT(':')) != wxNOT_FOUND)
            return false;
    return true;
}

// Nothing of the last reply is kept for the next one.
void KTBHTTP::ForgetReply()
{
    m_responseCode = 0;
    m_replyHeaders.clear();
    ClearCookies();
    m_read = false;
    m_pending.clear();
}

// "User-Agent" unless the caller set one, "Authorization" when a user or
// password is set.
void KTBHTTP::AddDefaultHeaders()
{
    if (Find(m_requestHeaders, wxT("User-Agent")).empty())
        Put(m_requestHeaders, wxT("User-Agent"), wxT("wxWidgets 2.x"));
    if (!m_username.empty() || !m_password.empty()) {
        // Kept while its bytes are read: utf8_str() points into the string's own copy.
        const wxString userAndPassword = m_username + wxT(":") + m_password;
        const wxScopedCharBuffer pair = userAndPassword.utf8_str();
        Put(m_requestHeaders, wxT("Authorization"), wxT("Basic ") + wxBase64Encode(pair.data(), pair.length()));
    }
}

// On the main thread with its loop running, the socket yields while it
// waits; anywhere else it blocks (WaitInSteps bounds every wait).
void KTBHTTP::UseThisThreadsWaitMode()
{
    wxAppConsole* app = wxAppConsole::GetInstance();
    const bool yield = wxIsMainThread() && app && app->IsMainLoopRunning();
    SetFlags(yield ? wxSOCKET_NONE : wxSOCKET_BLOCK);
    Notify(false);
}

// Reads the reply's status line and headers from the socket and keeps them.
void KTBHTTP::TakeReplyHead()
{
    ReplyHead head;
    m_lastError = ReadReplyHead([this](char* buf, size_t len) { return Receive(buf, len); }, &m_pending, &head);
    m_responseCode = head.code;
    m_read = head.read;
    m_replyHeaders.swap(head.headers);
    m_cookies = head.cookies;
}

bool KTBHTTP::WaitInSteps(WaitFor what, long ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (m_cancel && m_cancel->load())
            return false;
        const long left = std::max(
            0L, (long)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
        const long step = m_cancel ? std::min(left, 200L) : left;
        const bool ready = what == WAIT_CONNECT ? WaitOnConnect(step / 1000, step % 1000)
                           : what == WAIT_READ  ? WaitForRead(step / 1000, step % 1000)
                                                : WaitForWrite(step / 1000, step % 1000);
        if (ready)
            return true;
        if (left <= step)
            return false;
    }
}

wxProtocolError KTBHTTP::ReadReplyHead(const std::function<size_t(char*, size_t)>& receive, std::string* pending,
                                       ReplyHead* head)
{
    *head = ReplyHead();
    wxString status;
    wxProtocolError error = ReadHeadLine(receive, pending, status);
    if (error != wxPROTO_NOERR)
        return error;

    if (status.Find(wxT("HTTP/")) == wxNOT_FOUND) {
        // Not an HTTP reply: the whole rest is the body.
        head->read = true;
        Put(head->headers, wxT("Content-Length"), wxT("-1"));
        Put(head->headers, wxT("Content-Type"), wxT("none/none"));
        return wxPROTO_NOERR;
    }

    wxStringTokenizer tokens(status, wxT(" "));
    tokens.GetNextToken();
    const wxString code = tokens.HasMoreTokens() ? tokens.GetNextToken() : wxString();
    // Three digits or no code at all: a code that does not read is a failed reply.
    long long number = 0;
    head->code = KTBParseDecimal(std::string(code.utf8_str()), 100, 599, &number) ? int(number) : 0;
    if (head->code < 100 || head->code >= 400)
        return wxPROTO_NOFILE;

    head->read = true;
    for (int count = 0;; ++count) {
        wxString line;
        error = ReadHeadLine(receive, pending, line);
        if (error != wxPROTO_NOERR)
            return error;
        if (line.empty())
            return wxPROTO_NOERR;
        if (count == MAX_HEADER_LINES)
            return wxPROTO_PROTERR;

        const wxString name = line.BeforeFirst(wxT(':'));
        wxString value = line.Find(wxT(':')) == wxNOT_FOUND ? wxString() : line.AfterFirst(wxT(':'));
        value.Trim(true).Trim(false);

        if (name.CmpNoCase(wxT("Set-Cookie")) == 0) {
            const wxString cookieName = value.BeforeFirst(wxT('='));
            wxString cookieValue = value.Find(wxT('=')) == wxNOT_FOUND ? wxString() : value.AfterFirst(wxT('='));
            cookieValue = cookieValue.BeforeFirst(wxT(';'));
            head->cookies[cookieName] = cookieValue;
        }
        Put(head->headers, name, value);
    }
}

wxStringToStringHashMap::const_iterator KTBHTTP::FindCookie(const wxString& name) const
{
    for (wxStringToStringHashMap::const_iterator it = m_cookies.begin(); it != m_cookies.end(); ++it)
        if (it->first.CmpNoCase(name) == 0)
            return it;
    return m_cookies.end();
}

wxStringToStringHashMap::iterator KTBHTTP::FindCookie(const wxString& name)
{
    for (wxStringToStringHashMap::iterator it = m_cookies.begin(); it != m_cookies.end(); ++it)
        if (it->first.CmpNoCase(name) == 0)
            return it;
    return m_cookies.end();
}

wxString KTBHTTP::GetCookie(const wxString& name) const
{
    wxStringToStringHashMap::const_iterator it = FindCookie(name);
    return it == m_cookies.end() ? wxString() : it->second;
}
