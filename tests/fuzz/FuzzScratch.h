// A scratch folder for the files a fuzz target hands to a reader: in memory where there
// is one, made once, removed with what it holds when the program ends.
#ifndef BRAMBLE_TESTS_FUZZ_FUZZSCRATCH_H
#define BRAMBLE_TESTS_FUZZ_FUZZSCRATCH_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

inline const std::string& FuzzScratchDir(const char* target)
{
    static std::string dir;
    if (dir.empty()) {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/fuzz-" + target + "-XXXXXX";
            if (::mkdtemp(&pattern[0])) {
                dir = pattern;
                break;
            }
        }
        if (dir.empty()) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

#endif
