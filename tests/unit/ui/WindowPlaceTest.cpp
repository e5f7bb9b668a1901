// Where windows open: centred over their owner, or beside a small window
// without covering it, inside the display.
#include "ui/KTBWindowPlace.h"

#include <gtest/gtest.h>

namespace
{
const wxRect kDisplay(0, 0, 1024, 768);
}

// Expected points come from the owner's origin plus half the size difference, rounded down, then
// clamped: 300x203 over {100, 100, 740, 520} gives 100 + 440/2 = 320 and 100 + 317/2 = 258. The
// partly hidden owner would give (900, 650), pulled back to 1024 - 300 = 724 and 768 - 200 = 568.
TEST(WindowPlace, CentredOverItsOwnerAndInsideTheDisplay)
{
    const struct
    {
        const char* what;
        wxSize size;
        wxRect over;
        wxPoint at;
    } cases[] = {
        {"over the owner", {300, 203}, {100, 100, 740, 520}, {320, 258}},
        {"no owner: the display's centre", {416, 276}, wxRect(), {304, 246}},
        {"an owner off the display", {416, 276}, {2000, 100, 700, 500}, {304, 246}},
        {"an owner partly off the display", {300, 200}, {900, 600, 300, 300}, {724, 568}},
        {"an owner at the top-left corner", {300, 200}, {0, 0, 72, 96}, {0, 0}},
        {"larger than the display", {1200, 900}, {100, 100, 740, 520}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KTBCentredOver(c.size, c.over, kDisplay), c.at) << c.what;
    // The display's own origin must be added: 1024 + (800 - 300)/2 = 1274.
    EXPECT_EQ(KTBCentredOver({300, 200}, wxRect(), wxRect(1024, 0, 800, 600)), wxPoint(1274, 200))
        << "a second display";
}

TEST(WindowPlace, BesideASmallWindowWithoutCoveringIt)
{
    const wxSize chooser(300, 190);
    // Cases follow the order of preference: right, left, below, above. With the gap of 8, right is
    // 3 + 72 + 8 = 83; at x 940 that would end at 1320, past 1024, so left gives 940 - 8 - 300 =
    // 632.
    const struct
    {
        const char* what;
        wxRect anchor;
        wxPoint at;
    } cases[] = {
        {"right of it", {3, 10, 72, 96}, {83, 10}},
        {"left of it at the right edge", {940, 300, 72, 96}, {632, 300}},
        {"level with it, kept inside at the bottom", {940, 700, 72, 96}, {632, 578}},
        {"below it when no side has room", {0, 10, 1000, 96}, {0, 114}},
        {"above it when nothing else has room", {0, 300, 1000, 460}, {0, 102}},
    };
    for (const auto& c : cases) {
        const wxPoint at = KTBBeside(chooser, c.anchor, kDisplay, 8);
        EXPECT_EQ(at, c.at) << c.what;
        // Clamping to the display must not push the chooser back over its anchor.
        EXPECT_FALSE(wxRect(at, chooser).Intersects(c.anchor)) << c.what;
    }
    EXPECT_EQ(KTBBeside(chooser, {0, 0, 1024, 768}, kDisplay, 8), wxPoint(724, 0))
        << "covering it only where no place is left";
}
