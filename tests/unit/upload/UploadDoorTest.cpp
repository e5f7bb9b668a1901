// The rules of the upload door as one table: each row a step told to the door and
// what the device's uploads may do after it.
#include "upload/UploadDoor.h"

#include "tests/doubles/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
using State = UploadDoor::State;
using By = UploadDoor::By;

struct Step
{
    enum Kind
    {
        Wait,
        Choice,
        Dispute,
        Heard,
        Unreached
    } kind;
    const char* address;   // where a wait heard the device, or the user chose
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
    State state;
    const char* address;   // where its uploads go ("" when nowhere)
};

TEST(UploadDoor, WhereADevicesUploadsMayGo)
{
    const Case cases[] = {
        {"a new run: nothing known", {}, State::NotPlaced, ""},
        {"a wait heard it alone", {{Step::Wait, "192.0.2.10"}}, State::Placed, "192.0.2.10"},
        {"the same host again", {{Step::Wait, "192.0.2.10"}, {Step::Wait, "192.0.2.10"}}, State::Placed, "192.0.2.10"},
        {"a later wait heard another host",
         {{Step::Wait, "192.0.2.10"}, {Step::Wait, "192.0.2.20"}},
         State::Disputed,
         ""},
        {"a second host", {{Step::Wait, "192.0.2.10"}, {Step::Dispute, ""}}, State::Disputed, ""},
        {"disputed before any wait", {{Step::Dispute, ""}}, State::Disputed, ""},
        {"a wait after a dispute places nothing",
         {{Step::Dispute, ""}, {Step::Wait, "192.0.2.10"}},
         State::Disputed,
         ""},
        {"the user's choice", {{Step::Dispute, ""}, {Step::Choice, "192.0.2.20"}}, State::Placed, "192.0.2.20"},
        {"a wait that agrees with the choice",
         {{Step::Dispute, ""}, {Step::Choice, "192.0.2.20"}, {Step::Wait, "192.0.2.20"}},
         State::Placed,
         "192.0.2.20"},
        {"another host after the choice",
         {{Step::Choice, "192.0.2.20"}, {Step::Wait, "192.0.2.66"}},
         State::Disputed,
         ""},
        {"the choice moves a placed device",
         {{Step::Wait, "192.0.2.10"}, {Step::Choice, "192.0.2.20"}},
         State::Placed,
         "192.0.2.20"},
        {"a choice of no address changes nothing",
         {{Step::Wait, "192.0.2.10"}, {Step::Choice, ""}},
         State::Placed,
         "192.0.2.10"},
        {"heard: its wait runs", {{Step::Heard, ""}}, State::Heard, ""},
        {"the wait of a heard device places it",
         {{Step::Heard, ""}, {Step::Wait, "192.0.2.10"}},
         State::Placed,
         "192.0.2.10"},
        {"heard again once placed changes nothing",
         {{Step::Wait, "192.0.2.10"}, {Step::Heard, ""}},
         State::Placed,
         "192.0.2.10"},
        {"a heard device disputed", {{Step::Heard, ""}, {Step::Dispute, ""}}, State::Disputed, ""},
        {"not reached where it was placed: looked for again",
         {{Step::Wait, "192.0.2.10"}, {Step::Unreached, "192.0.2.10"}},
         State::NotPlaced,
         ""},
        {"a device that moved is placed where a later wait hears it alone",
         {{Step::Wait, "192.0.2.10"}, {Step::Unreached, "192.0.2.10"}, {Step::Wait, "192.0.2.20"}},
         State::Placed,
         "192.0.2.20"},
        {"not reached where it no longer is placed: the choice stays",
         {{Step::Wait, "192.0.2.10"}, {Step::Choice, "192.0.2.20"}, {Step::Unreached, "192.0.2.10"}},
         State::Placed,
         "192.0.2.20"},
        {"a disputed device stays disputed when not reached",
         {{Step::Wait, "192.0.2.10"}, {Step::Dispute, ""}, {Step::Unreached, "192.0.2.10"}},
         State::Disputed,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadDoor door;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Dispute)
                door.Dispute("02:B7:00:00:00:41");
            else if (step.kind == Step::Heard)
                door.Heard("02:B7:00:00:00:41");
            else if (step.kind == Step::Unreached)
                door.Unreached("02:B7:00:00:00:41", step.address);
            else
                door.Place("02:b7:00:00:00:41", step.address, step.kind == Step::Wait ? By::Wait : By::Choice);
        }
        wxString address;
        EXPECT_EQ(c.state, door.StateOf("02:B7:00:00:00:41", &address));
        EXPECT_EQ(wxString(c.address), address);
        EXPECT_EQ(*c.address != 0, door.MayGo("02:b7:00:00:00:41", c.address));
        // Another device, and an address the door does not name, are never let through.
        EXPECT_FALSE(door.MayGo("02:b7:00:00:00:42", c.address));
        EXPECT_FALSE(door.MayGo("02:b7:00:00:00:41", "192.0.2.99"));
        EXPECT_FALSE(door.MayGo("", ""));
    }
}

std::string MACOf(size_t i)
{
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", (unsigned)(i / 256 % 256), (unsigned)(i % 256));
    return mac;
}

// The door's bound: however many devices answer, the door stays bounded, and it
// forgets only devices that no job and no setting names, placed ones first. The
// user's device (02:b7:00:00:00:41 below) is told first, so that it is the oldest
// when a flood of others follows, placed (one forged sender each) or disputed (two).
TEST(UploadDoor, TheBoundForgetsOnlyDevicesNothingNames)
{
    const char* const kUsers = "02:b7:00:00:00:41";
    const size_t kFull = UploadDoor::kMaxDevices;
    const struct
    {
        const char* name;
        Step::Kind users;     // what the door was told of the user's device
        bool named;           // a job or a setting names it
        Step::Kind floodBy;   // what the door is told of each other device
        size_t flood;         // how many
        bool floodNamed;      // the first kFull of them are named too
        State state;          // the user's device after the flood
    } cases[] = {
        {"a placed device nothing names is forgotten", Step::Wait, false, Step::Wait, kFull + 1, false,
         State::NotPlaced},
        {"a disputed device outlasts placed ones", Step::Dispute, false, Step::Wait, 2 * kFull, false, State::Disputed},
        {"but not a flood of disputes", Step::Dispute, false, Step::Dispute, kFull + 1, false, State::NotPlaced},
        {"the user's placed device stays", Step::Wait, true, Step::Wait, 2 * kFull, false, State::Placed},
        {"the user's disputed device stays in a flood of disputes", Step::Dispute, true, Step::Dispute, 2 * kFull,
         false, State::Disputed},
        {"the user's chosen device stays in a flood of disputes", Step::Choice, true, Step::Dispute, 2 * kFull, false,
         State::Placed},
        {"a door full of named devices keeps them and no other", Step::Wait, true, Step::Wait, kFull + 5, true,
         State::Placed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        UploadDoor door;
        std::set<wxString> named;
        if (c.named)
            named.insert(kUsers);
        door.SetNamed([&named]() { return named; });
        if (c.users == Step::Dispute)
            door.Dispute(kUsers);
        else
            door.Place(kUsers, "192.0.2.10", c.users == Step::Wait ? By::Wait : By::Choice);
        for (size_t i = 0; i < c.flood; ++i) {
            if (c.floodNamed && i < kFull)
                named.insert(MACOf(i));
            if (c.floodBy == Step::Dispute)
                door.Dispute(MACOf(i));
            else
                door.Place(MACOf(i), "192.0.2.66", By::Wait);
        }
        EXPECT_EQ(c.state, door.StateOf(kUsers));
        EXPECT_EQ(c.state == State::Placed, door.MayGo(kUsers, "192.0.2.10"));
        // A device forgotten is said in the log.
        EXPECT_EQ(c.state == State::NotPlaced, log.text.Contains(wxString("Uploads to ") + kUsers + ": forgotten"));
        // The oldest of the flood was forgotten, the latest kept, unless named.
        const State others = c.floodBy == Step::Dispute ? State::Disputed : State::Placed;
        EXPECT_EQ(c.floodNamed ? others : State::NotPlaced, door.StateOf(MACOf(0)));
        EXPECT_EQ(c.floodNamed ? State::NotPlaced : others, door.StateOf(MACOf(c.flood - 1)));
    }
}

// The all-zero MAC, an empty one and a text that is no MAC name no device: never kept.
TEST(UploadDoor, ATextThatNamesNoDeviceIsNeverKept)
{
    for (const char* mac : {"00:00:00:00:00:00", "", "not a mac"}) {
        SCOPED_TRACE(mac);
        UploadDoor door;
        EXPECT_FALSE(door.Place(mac, "192.0.2.10", By::Choice));
        EXPECT_FALSE(door.Dispute(mac));
        EXPECT_EQ(State::NotPlaced, door.StateOf(mac));
        EXPECT_FALSE(door.MayGo(mac, "192.0.2.10"));
    }
}
}   // namespace
