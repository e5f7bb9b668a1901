// The rules of the upload door as one table: each row a step told to the door and
// what the device's uploads may do after it.
#include "upload/UploadDoor.h"

#include <gtest/gtest.h>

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

// However many devices are told, the door stays bounded, and a disputed device is the
// last to be forgotten.
TEST(UploadDoor, ManyDevicesForgetThePlacedOnesFirst)
{
    UploadDoor door;
    door.Dispute("02:00:00:00:ff:ff");
    for (size_t i = 0; i < UploadDoor::kMaxDevices + 10; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02zx:%02zx", i / 256, i % 256);
        door.Place(mac, "192.0.2.10", By::Wait);
    }
    EXPECT_EQ(State::Disputed, door.StateOf("02:00:00:00:ff:ff"));
    EXPECT_EQ(State::NotPlaced, door.StateOf("02:00:00:00:00:00"));   // the oldest placed
    EXPECT_EQ(State::Placed, door.StateOf("02:00:00:00:04:09"));
}
}   // namespace
