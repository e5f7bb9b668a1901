// What the reply fuzzers share: the toolkit started once for the readers, and
// the input read twice, once in small pieces and once at once.
#ifndef BRAMBLE_TESTS_FUZZ_PIECEDREPLIES_H
#define BRAMBLE_TESTS_FUZZ_PIECEDREPLIES_H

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
    Reading small;   // the bytes arriving in small pieces
    Reading whole;   // the same bytes at once
};

// Both readings by `read(bytes, size, piece)` of an input of one byte or more:
// its first byte sets the size of the small pieces (1 to `most`) in which the
// rest arrives; `whole` is the piece for reading it at once.
template <class Reading>
TwoReadings<Reading> ReadInPiecesAndWhole(const uint8_t* data, size_t size, size_t most, size_t whole,
                                          Reading (*read)(const char*, size_t, size_t))
{
    const char* rest = reinterpret_cast<const char*>(data + 1);
    return {read(rest, size - 1, 1 + data[0] % most), read(rest, size - 1, whole)};
}

#endif
