// Feeds arbitrary bytes to the task file's loader as "DorvikTask.conf" and its journal
// (the input's part after the first "\n--journal--\n"), then checks that what was
// loaded survives a save and a second load unchanged (but the jobs the journal says
// completed, which a save keeps no more), and that no id the first load kept from
// being given is free after them.
#include "upload/DorvikTaskFile.h"

#include "FuzzScratch.h"
#include "tests/support/TaskFileWriter.h"

#include <wx/init.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace
{
void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// The first field in which two records differ, or null.
const char* Difference(const TaskRecord& a, const TaskRecord& b)
{
    if (a.id != b.id)
        return "id";
    if (a.fileName != b.fileName)
        return "file name";
    if (a.account != b.account)
        return "account";
    if (a.password != b.password || a.passwordUnread != b.passwordUnread)
        return "password";
    if (a.destination != b.destination)
        return "destination";
    if (a.ip != b.ip || a.mac != b.mac || a.port != b.port)
        return "device";
    if (a.started != b.started || a.startedSize != b.startedSize || a.startedTime != b.startedTime ||
        a.startedDetail.known != b.startedDetail.known ||
        (a.startedDetail.known && !a.startedDetail.SameAs(b.startedDetail)))
        return "started transfer";
    return nullptr;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer wx;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view mark("\n--journal--\n");
    const size_t cut = input.find(mark);
    // Every input is a file write and a save: the folder is in memory where it can be.
    const std::string path = FuzzScratchDir("taskfile") + "/DorvikTask.conf";
    WriteFile(path, input.substr(0, cut));
    if (cut != std::string_view::npos)
        WriteFile(path + ".journal", input.substr(cut + mark.size()));
    else
        ::unlink((path + ".journal").c_str());

    // No secret store: passwords stay in the file, as Base64.
    unsigned long long firstFree = 0;
    std::vector<TaskRecord> loaded;
    {
        TaskFileWriter writer(wxString::FromUTF8(path.c_str()), nullptr);
        loaded = writer.Load();
        firstFree = writer.File().FirstFreeId();
        if (!writer.Save(loaded)) {
            std::fprintf(stderr, "the loaded records could not be saved\n");
            std::abort();
        }
    }
    DorvikTaskFile again(wxString::FromUTF8(path.c_str()), nullptr);
    const std::vector<TaskRecord> reloaded = again.Load();
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(), [](const TaskRecord& r) { return r.completed; }),
                 loaded.end());
    if (again.FirstFreeId() < firstFree) {
        std::fprintf(stderr, "ids from %llu on were free after the first load, from %llu on after a save\n", firstFree,
                     again.FirstFreeId());
        std::abort();
    }
    if (reloaded.size() != loaded.size()) {
        std::fprintf(stderr, "%zu records loaded, %zu after a save\n", loaded.size(), reloaded.size());
        std::abort();
    }
    for (size_t n = 0; n < loaded.size(); ++n)
        if (const char* field = Difference(loaded[n], reloaded[n])) {
            std::fprintf(stderr, "record %zu: its %s changed by a save and a load\n", n, field);
            std::abort();
        }
    return 0;
}
