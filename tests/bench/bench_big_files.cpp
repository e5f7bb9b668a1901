// Settings and task files far larger than the program writes, within their
// size limits but past their counts of groups and jobs (read up to the count,
// the rest kept aside as damage): time and peak memory to read them, and how
// soon a load of the task file ends when the exit asks it to. A KTB.conf of
// 200,000 small groups (2.7 MB) and a task file of 1,000,000 jobs (190 MB);
// each case runs in a child process of its own, which reports its peak
// resident size.
// Run by hand, in a release build:
//   bash scripts/build.sh build-rel && build-rel/tests/bench/bench_big_files [jobs] [groups]
#include "core/KTBSettings.h"
#include "tests/support/TempFolder.h"
#include "upload/DorvikUploadQueue.h"

#include <wx/init.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace
{
typedef std::chrono::steady_clock Clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs measure in a child; prints its line and the child's peak memory.
void InChild(const char* name, const std::function<std::string()>& measure)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        std::string line;
        {
            wxInitializer init;
            line = measure();
        }
        struct rusage usage;
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("%-34s %s, peak %ld MB\n", name, line.c_str(), usage.ru_maxrss / 1024);
        std::fflush(stdout);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

void WriteTaskFile(const std::string& path, long jobs)
{
    std::ofstream out(path);
    for (long n = 0; n < jobs; ++n)
        out << "[Task-" << n << "]\nFileName=/home/user/Pictures/holiday/IMG_" << n
            << ".jpg\nAccount=admin\nDestination=public/2026-12-13/IMG_" << n
            << ".jpg\nIP=192.0.2.10\nMAC=00:11:22:33:44:55\nPort=21\nId=" << n + 1 << "\n";
    out << "[Info]\nTask_Num=" << jobs << "\n";
}

void WriteSettings(const std::string& path, long groups)
{
    std::ofstream out(path);
    out << "[Selected]\nMAC1=00:11:22:33:44:55\nModelID=KRL900\n";
    for (long n = 0; n < groups; ++n)
        out << "[g" << n << "]\nk=1\n";
}
}

int main(int argc, char** argv)
{
    const long jobs = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long groups = argc > 2 ? std::atol(argv[2]) : 200000;
    const TempFolder scratch("bench-big-files");
    if (scratch.Path().empty())
        return 1;
    const std::string home = scratch.Path();
    const std::string folder = home + "/.KTB";
    ::mkdir(folder.c_str(), 0700);
    const std::string task = folder + "/DorvikTask.conf";
    const std::string conf = folder + "/KTB.conf";

    auto loadTasks = [&](bool stop) {
        WriteTaskFile(task, jobs);
        struct stat st;
        ::stat(task.c_str(), &st);
        const long long size = st.st_size;
        DorvikUploadQueue::Setup setup;
        setup.taskFile = task;
        DorvikUploadQueue queue(setup);
        queue.PauseWorker();
        const Clock::time_point start = Clock::now();
        queue.LoadTasks();
        char line[160];
        if (stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const Clock::time_point asked = Clock::now();
            queue.StopLoad();
            queue.StopFTPThread();
            queue.FlushTasks();
            std::snprintf(line, sizeof line, "%lld MB file: ended %.0f ms after the stop", size >> 20, MsSince(asked));
        } else {
            queue.WaitForLoad();
            std::snprintf(line, sizeof line, "%lld MB file: %zu jobs in %.0f ms", size >> 20, queue.GetJobCount(),
                          MsSince(start));
        }
        return std::string(line);
    };
    InChild("task file, load", [&] { return loadTasks(false); });
    InChild("task file, stop during the load", [&] { return loadTasks(true); });
    InChild("settings file, open", [&] {
        WriteSettings(conf, groups);
        struct stat st;
        ::stat(conf.c_str(), &st);
        const Clock::time_point start = Clock::now();
        KTBSettings settings(home);
        settings.Open();
        char line[160];
        std::snprintf(line, sizeof line, "%lld KB file, %ld groups: %.0f ms", (long long)st.st_size >> 10, groups,
                      MsSince(start));
        return std::string(line);
    });
    return 0;
}
