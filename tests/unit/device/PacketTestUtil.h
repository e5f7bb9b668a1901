// Helpers for writing datagrams by hand in the tests.
#ifndef BRAMBLE_TESTS_PACKETTESTUTIL_H
#define BRAMBLE_TESTS_PACKETTESTUTIL_H

#include "device/NDUPacket.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <algorithm>
#include <vector>

// Builds byte sequences for the tests and copies out what a packet object has produced. Hex,
// Ascii, Name and Cat make and join pieces of a body, and Datagram puts a 12-byte header with a
// matching length in front. Sent and SentText go the other way and return copies of a built
// packet, which stay valid after the packet changes or is gone.
typedef std::vector<unsigned char> Bytes;

// "00 42 02 01" -> bytes.
inline Bytes Hex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string pair;
    // Bytes have to be separated by white space: "0042" would be read as one number and cut to the
    // single byte 0x42.
    while (in >> pair)
        out.push_back((unsigned char)strtoul(pair.c_str(), NULL, 16));
    return out;
}

inline Bytes Ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A datagram: header with the given code and a correct length, then body.
inline Bytes Datagram(unsigned char code, const Bytes& body, unsigned char version = 2)
{
    // The length includes the header, so a 3-byte body gives 15, stored high byte first as 00 0F.
    size_t length = 12 + body.size();
    const unsigned char header[12] = {0x00,
                                      0x42,
                                      version,
                                      code,
                                      0x02,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x00,
                                      0x01,
                                      (unsigned char)(length >> 8),
                                      (unsigned char)(length & 0xFF)};
    Bytes out(length);
    std::copy(header, header + 12, out.begin());
    std::copy(body.begin(), body.end(), out.begin() + 12);
    return out;
}

inline Bytes Sent(const NDUPacket& p)
{
    return Bytes(p.GetBuffer(), p.GetBuffer() + p.GetLength());
}

// The text part of a built request, from the given offset.
inline std::string SentText(const NDUPacket& p, size_t offset)
{
    return std::string(reinterpret_cast<const char*>(p.GetBuffer()) + offset,
                       reinterpret_cast<const char*>(p.GetBuffer()) + p.GetLength());
}

// 16-byte name field.
inline Bytes Name(const std::string& name)
{
    Bytes out(16, 0);
    // Shorter names are padded with zeros. A name of 16 characters or more fills the field and
    // leaves no terminating NUL.
    for (size_t i = 0; i < name.size() && i < 16; ++i)
        out[i] = (unsigned char)name[i];
    return out;
}

#endif
