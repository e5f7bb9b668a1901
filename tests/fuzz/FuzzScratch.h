// A scratch folder for the files a fuzz target hands to a reader: in memory where there
// is one, made once, removed with what it holds when the program ends.
#ifndef BRAMBLE_TESTS_FUZZ_FUZZSCRATCH_H
#define BRAMBLE_TESTS_FUZZ_FUZZSCRATCH_H

#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

inline const std::string& FuzzScratchDir(const char* target)
{
    static std::unique_ptr<TempFolder> folder;
    if (!folder) {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            folder.reset(new TempFolder(std::string("fuzz-") + target, base));
            if (!folder->Path().empty())
                break;
        }
        if (folder->Path().empty()) {
            std::perror("mkdtemp");
            std::abort();
        }
    }
    return folder->Path();
}

#endif
