// How soon a drop's jobs are on disk: from the drop (the add-file worker's
// batch) to the task file holding them, renamed into place. Each round first
// changes the queue (an address update), so the saver is inside its pause
// when the drop comes, at a different point of the pause each time. Queues of
// 0 and 2,000 waiting jobs; 20 files per drop; target: median <= 50 ms with
// 2,000 jobs queued.
// Run by hand, in a release build:
//   bash scripts/build.sh build-rel && build-rel/tests/bench/bench_drop_save
#include "upload/DorvikTaskFile.h"
#include "upload/DorvikUploadQueue.h"

#include "tests/support/TempFolder.h"

#include <wx/init.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
typedef std::chrono::steady_clock Clock;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Changes with every save (a new file renamed into place).
std::string Stamp(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::string();
    return std::to_string(st.st_ino) + "/" + std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

// Milliseconds from each drop to a task file that holds its jobs.
std::vector<double> Measure(const std::string& dir, int waiting, int rounds)
{
    const std::string task = dir + "/DorvikTask.conf";
    ::unlink(task.c_str());
    DorvikLogin login;
    login.account = "admin";
    login.ip = "192.0.2.10";
    login.mac = "00:11:22:33:44:55";
    DorvikUploadQueue::Setup setup;
    setup.taskFile = task;
    DorvikUploadQueue queue(setup);
    queue.PauseWorker();
    for (int i = 0; i < waiting; ++i)
        queue.AppendMiscToList(wxFileName(dir + "/waiting" + std::to_string(i)), "public", false, wxString(), login);
    queue.SaveTasks();
    std::mt19937 rng(20261213);
    std::vector<double> ms;
    int total = waiting;
    for (int round = 0; round < rounds; ++round) {
        queue.PlaceDevice(login.mac, round % 2 ? "192.0.2.10" : "192.0.2.11", UploadDoor::By::Choice);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 400)(rng)));
        wxArrayString files;
        for (int i = 0; i < 20; ++i)
            files.push_back(dir + "/drop" + std::to_string(round) + "-" + std::to_string(i) + ".txt");
        const std::string before = Stamp(task);
        const Clock::time_point start = Clock::now();
        queue.AddBatch(files, false, "public", wxArrayString(), login);
        total += 20;
        const std::string want = "Task_Num=" + std::to_string(total) + "\n";
        std::string seen = before;
        for (;;) {
            const std::string now = Stamp(task);
            if (now != seen) {
                seen = now;
                if (ReadText(task).find(want) != std::string::npos)
                    break;
            }
            if (Clock::now() - start > std::chrono::seconds(10)) {
                std::printf("  round %d: not on disk after 10 s\n", round);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The next round's change starts a fresh pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    return ms;
}

void Report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.1f ms, 90th percentile %.1f ms, longest %.1f ms (%zu drops)\n", what, ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back(), ms.size());
}
}

int main(int argc, char** argv)
{
    wxInitializer init;
    const int rounds = argc > 1 && std::string(argv[1]) == "--quick" ? 5 : 21;
    const TempFolder scratch("bench-drop");
    if (scratch.Path().empty())
        return 1;
    const std::string& dir = scratch.Path();
    Report("empty queue", Measure(dir, 0, rounds));
    const std::vector<double> queued = Measure(dir, 2000, rounds);
    Report("2,000 jobs queued", queued);
    std::vector<double> sorted = queued;
    std::sort(sorted.begin(), sorted.end());
    std::printf("drop accepted -> jobs durable on disk with 2,000 jobs queued: median %.1f ms (target <= 50): %s\n",
                sorted[sorted.size() / 2], sorted[sorted.size() / 2] <= 50 ? "met" : "not met");
    return 0;
}
