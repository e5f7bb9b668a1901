// The settings file's saves as the main thread sees them: each change that
// flushes (a remembered device, as a connect writes it), 200 times, with the
// writes (synced to the disk) on the settings' own saver thread as the program
// runs them, and, for comparison, in the caller's thread. Prints the median
// and the longest time the caller was held by one change.
// Run by hand, in a release build, on the disk that holds the home folder:
//   bash scripts/build.sh build-rel && build-rel/tests/bench/bench_settings_save
// (--quick: 20 changes each.)
#include "core/KTBSettings.h"

#include "tests/support/TempFolder.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
typedef std::chrono::steady_clock Clock;

void Run(bool background, const char* what, int changes)
{
    const TempFolder home("bench-settings");
    std::vector<double> held;
    {
        KTBSettings settings(home.WxPath());
        settings.Open();
        if (background)
            settings.SaveInBackground();
        for (int i = 0; i < changes; ++i) {
            const Clock::time_point start = Clock::now();
            settings.SetSelected(wxString::Format("0a:1b:2c:3d:4e:%02x", i % 256), "KRL900");
            held.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        settings.Flush(true);
    }
    std::sort(held.begin(), held.end());
    std::printf("%s: the caller held %.3f ms (median), %.3f ms (longest) per change\n", what, held[held.size() / 2],
                held.back());
}
}

int main(int argc, char** argv)
{
    wxInitializer init;
    const int changes = argc > 1 && std::string(argv[1]) == "--quick" ? 20 : 200;
    Run(true, "saves on the saver's thread (the program)", changes);
    Run(false, "saves in the caller's thread", changes);
    return 0;
}
