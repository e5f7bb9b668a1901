// What the reply fuzzers share: the toolkit started once for the readers, and
// the input read twice, once in small chunks and once at once.
#ifndef BRAMBLE_TESTS_FUZZ_CHUNKEDREPLIES_H
#define BRAMBLE_TESTS_FUZZ_CHUNKEDREPLIES_H

#include <wx/init.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer wx;
    return 0;
}

template <class Reading> struct TwoReadings
{
    Reading small;   // the bytes arriving in small chunks
    Reading whole;   // the same bytes at once
};

// Both readings by `read(bytes, size, chunk)` of an input of one byte or more:
// its first byte sets the size of the small chunks (1 to `most`) in which the
// rest arrives; `whole` is the chunk for reading it at once.
template <class Reading>
TwoReadings<Reading> ReadInChunksAndWhole(const uint8_t* data, size_t size, size_t most, size_t whole,
                                          Reading (*read)(const char*, size_t, size_t))
{
    const char* rest = reinterpret_cast<const char*>(data + 1);
    return {read(rest, size - 1, 1 + data[0] % most), read(rest, size - 1, whole)};
}

#endif
