// Feeds arbitrary bytes to the web login's reply reader as the device's answer, once in
// small chunks (their size from the first byte) and once as fast as it takes them, and
// checks that how the bytes arrive changes nothing the reader makes of them.
#include "web/KTBHTTP.h"

#include "ChunkedReplies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
struct Reading
{
    wxProtocolError error;
    KTBHTTP::ReplyHead head;
    std::string rest;   // what the body would be read from: the bytes left over, then the unread ones
};

Reading Read(const char* data, size_t size, size_t chunk)
{
    size_t at = 0;
    auto receive = [&](char* buf, size_t len) {
        const size_t n = std::min({len, chunk, size - at});
        memcpy(buf, data + at, n);
        at += n;
        return n;
    };
    Reading r;
    std::string pending;
    r.error = KTBHTTP::ReadReplyHead(receive, &pending, &r.head);
    r.rest = pending + std::string(data + at, size - at);
    return r;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "the reply reads differently in chunks: %s\n", what);
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TwoReadings<Reading> both = ReadInChunksAndWhole(data, size, 32, size, Read);
    const Reading& small = both.small;
    const Reading& whole = both.whole;

    if (small.error != whole.error)
        Fail("result");
    if (small.head.code != whole.head.code || small.head.read != whole.head.read)
        Fail("status");
    if (small.head.headers != whole.head.headers)
        Fail("headers");
    if (small.head.cookies.size() != whole.head.cookies.size())
        Fail("cookies");
    for (const auto& cookie : small.head.cookies) {
        const auto it = whole.head.cookies.find(cookie.first);
        if (it == whole.head.cookies.end() || it->second != cookie.second)
            Fail("cookies");
    }
    if (whole.error == wxPROTO_NOERR && small.rest != whole.rest)
        Fail("body");

    // What the caller reads next: the body's size and the login's cookie.
    (void)KTBHTTP::ContentLength(whole.head.headers);
    for (const auto& cookie : whole.head.cookies)
        if (cookie.first.CmpNoCase(wxT("authtok")) == 0 && cookie.second.length() > KTBHTTP::MAX_LINE_BYTES)
            Fail("a cookie longer than its line");
    return 0;
}
