// Feeds arbitrary bytes to the FTP client's reply reader as the server's control
// connection, reply after reply, with the readers of PWD, SIZE and PASV replies on each;
// the bytes arrive in small chunks (their size from the first byte) and all at once,
// and the replies must read the same either way; where reading stops, the reader says why.
// Each line of a reply is also read as a line of a folder's listing.
#include "upload/MyFTP.h"

#include "ChunkedReplies.h"

#include <wx/arrstr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::vector<FtpReply> ReadAll(const char* data, size_t size, size_t chunk)
{
    size_t at = 0;
    std::string buf;
    auto more = [&](std::string* b) {
        if (at == size)
            return false;   // the server closed the connection
        const size_t n = std::min(chunk, size - at);
        b->append(data + at, n);
        at += n;
        return true;
    };
    auto nextLine = [&](std::string* line) { return MyFTP::ReadLineFrom(&buf, more, line); };
    std::vector<FtpReply> replies;
    for (;;) {
        const FtpReply r = MyFTP::ReadReplyFrom(nextLine);
        if (r.code < 0) {
            if (r.text.empty())
                std::abort();   // a failure always says what failed
            break;              // the client drops the connection here
        }
        if (r.code > 999)
            std::abort();
        replies.push_back(r);
    }
    return replies;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TwoReadings<std::vector<FtpReply>> both = ReadInChunksAndWhole(data, size, 64, 4096, ReadAll);
    const std::vector<FtpReply>& small = both.small;
    const std::vector<FtpReply>& whole = both.whole;
    if (small.size() != whole.size()) {
        std::fprintf(stderr, "%zu replies in chunks, %zu at once\n", small.size(), whole.size());
        std::abort();
    }
    for (size_t n = 0; n < whole.size(); ++n) {
        if (small[n].code != whole[n].code || small[n].text != whole[n].text) {
            std::fprintf(stderr, "reply %zu reads differently in chunks\n", n);
            std::abort();
        }
        const wxString& text = whole[n].text;
        const wxString folder = MyFTP::QuotedFolder(text);
        if (folder.length() > text.length())
            std::abort();
        if (MyFTP::ReplySize(text) < -1)
            std::abort();
        const int port = MyFTP::PassivePort(text);
        if (port < -1 || port > 65535)
            std::abort();
        // Each line as a line of a listing: a name never holds a folder.
        for (const wxString& line : wxSplit(text, '\n', '\0')) {
            wxString name;
            if (MyFTP::ListedName(std::string(line.utf8_str()), &name) && name.Find('/') != wxNOT_FOUND)
                std::abort();
        }
    }
    return 0;
}
