// The rules of the upload door as one table: each row a step told to the door and
// what the device's uploads may do after it.
#include "upload/UploadDoor.h"

#include "tests/doubles/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using State = UploadDoor::State;
using By = UploadDoor::By;

// A state by its name, as a failure shows it.
std::string Name(State state)
{
    static const char* const kNames[] = {"not placed", "placed", "disputed", "heard"};
    return kNames[(int)state];
}

struct Step
{
    enum Kind
    {
        Wait,
        Choice,
        Dispute,
        Heard,
        Unreached,
        Rekeyed
    } kind;
    const char* address;   // where a wait heard the device, or the user chose
};

// Every state a device can be in, each step told to it there, and what the door
// then says: its state, the address it keeps for it (where its uploads go when
// placed; where they went when it was not reached since, or a lone host elsewhere
// disputes it) and whether its word changed (the answer the queue follows).
TEST(UploadDoor, EveryStepFromEveryState)
{
    const char* const A = "192.0.2.10";   // where the device was placed
    const char* const B = "192.0.2.20";   // another address
    struct Cell
    {
        State state;
        const char* address;
        bool changed;
    };
    const Step columns[] = {{Step::Wait, A},      {Step::Wait, B},      {Step::Choice, A},
                            {Step::Choice, B},    {Step::Dispute, ""},  {Step::Heard, ""},
                            {Step::Unreached, A}, {Step::Unreached, B}, {Step::Rekeyed, ""}};
    const char* const columnNames[] = {"wait at A", "wait at B",        "choice of A",      "choice of B",  "dispute",
                                       "heard",     "not reached at A", "not reached at B", "new key taken"};
    const auto N = State::NotPlaced;
    const auto H = State::Heard;
    const auto P = State::Placed;
    const auto D = State::Disputed;
    const struct
    {
        const char* name;
        std::vector<Step> steps;   // what brought the device there
        Cell cells[9];             // after each column's step
    } rows[] = {
        {"not placed",
         {},
         {{P, A, true},
          {P, B, true},
          {P, A, true},
          {P, B, true},
          {D, "", true},
          {H, "", true},
          {N, "", false},
          {N, "", false},
          {N, "", false}}},
        {"heard",
         {{Step::Heard, ""}},
         {{P, A, true},
          {P, B, true},
          {P, A, true},
          {P, B, true},
          {D, "", true},
          {H, "", false},
          {H, "", false},
          {H, "", false},
          {N, "", true}}},
        {"placed at A",
         {{Step::Wait, A}},
         {{P, A, false},
          {D, A, true},
          {P, A, false},
          {P, B, true},
          {D, "", true},
          {P, A, false},
          {N, A, true},
          {P, A, false},
          {N, "", true}}},
        {"chosen at A",
         {{Step::Dispute, ""}, {Step::Choice, A}},
         {{P, A, false},
          {D, A, true},
          {P, A, false},
          {P, B, true},
          {D, "", true},
          {P, A, false},
          {N, A, true},
          {P, A, false},
          {N, "", true}}},
        {"disputed",
         {{Step::Dispute, ""}},
         {{D, "", false},
          {D, "", false},
          {P, A, true},
          {P, B, true},
          {D, "", false},
          {D, "", false},
          {D, "", false},
          {D, "", false},
          {N, "", true}}},
        // Where it was placed is kept: only a lone answer there places it again.
        {"not reached at A",
         {{Step::Wait, A}, {Step::Unreached, A}},
         {{P, A, true},
          {D, A, true},
          {P, A, true},
          {P, B, true},
          {D, "", true},
          {H, A, true},
          {N, A, false},
          {N, A, false},
          {N, "", true}}},
        // A lone host at B disputes it, and A is kept: a lone answer there places it
        // again, and nothing else but the user's choice does.
        {"disputed by a lone host at B after it was placed at A",
         {{Step::Wait, A}, {Step::Wait, B}},
         {{P, A, true},
          {D, A, false},
          {P, A, true},
          {P, B, true},
          {D, A, false},
          {D, A, false},
          {D, A, false},
          {D, A, false},
          {N, "", true}}},
        {"heard after it was not reached at A",
         {{Step::Wait, A}, {Step::Unreached, A}, {Step::Heard, ""}},
         {{P, A, true},
          {D, A, true},
          {P, A, true},
          {P, B, true},
          {D, "", true},
          {H, A, false},
          {H, A, false},
          {H, A, false},
          {N, "", true}}},
    };
    const auto tell = [](UploadDoor& door, const Step& step) {
        // The MAC in either case: the door is not case-sensitive.
        switch (step.kind) {
        case Step::Dispute:
            return door.Dispute("02:B7:00:00:00:41");
        case Step::Heard:
            return door.Heard("02:B7:00:00:00:41");
        case Step::Unreached:
            return door.Unreached("02:B7:00:00:00:41", step.address);
        case Step::Rekeyed:
            return door.Rekeyed("02:B7:00:00:00:41");
        default:
            return door.Place("02:b7:00:00:00:41", step.address, step.kind == Step::Wait ? By::Wait : By::Choice);
        }
    };
    for (const auto& row : rows)
        for (size_t c = 0; c < sizeof columns / sizeof columns[0]; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", then " + columnNames[c]);
            UploadDoor door;
            for (const Step& step : row.steps)
                ASSERT_TRUE(tell(door, step));
            const Cell& cell = row.cells[c];
            EXPECT_EQ(cell.changed, tell(door, columns[c]));
            wxString address;
            EXPECT_EQ(Name(cell.state), Name(door.StateOf("02:B7:00:00:00:41", &address)));
            EXPECT_EQ(std::string(cell.address), address.ToStdString());
            // Uploads go to the address it is placed at, and nowhere else.
            EXPECT_EQ(cell.state == P, door.MayGo("02:b7:00:00:00:41", cell.address));
            EXPECT_FALSE(door.MayGo("02:b7:00:00:00:42", cell.address));
            EXPECT_FALSE(door.MayGo("02:b7:00:00:00:41", "192.0.2.99"));
            EXPECT_FALSE(door.MayGo("", ""));
        }
}

// A device heard that did not answer as its wait ended is not placed again,
// where it stood before it was heard; any other state stays.
TEST(UploadDoor, ADeviceUnheardIsNotPlacedAgain)
{
    const char* const A = "192.0.2.10";
    const struct
    {
        const char* name;
        std::function<void(UploadDoor&)> before;
        State state;
        const char* address;
        bool changed;
    } cases[] = {
        {"heard", [](UploadDoor& door) { door.Heard("02:b7:00:00:00:41"); }, State::NotPlaced, "", true},
        {"heard after it was not reached at A",
         [A](UploadDoor& door) {
             door.Place("02:b7:00:00:00:41", A, By::Wait);
             door.Unreached("02:b7:00:00:00:41", A);
             door.Heard("02:b7:00:00:00:41");
         },
         State::NotPlaced, A, true},
        {"not placed", [](UploadDoor&) {}, State::NotPlaced, "", false},
        {"placed at A", [A](UploadDoor& door) { door.Place("02:b7:00:00:00:41", A, By::Wait); }, State::Placed, A,
         false},
        {"disputed", [](UploadDoor& door) { door.Dispute("02:b7:00:00:00:41"); }, State::Disputed, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadDoor door;
        c.before(door);
        EXPECT_EQ(c.changed, door.Unheard("02:B7:00:00:00:41"));
        wxString address;
        EXPECT_EQ(Name(c.state), Name(door.StateOf("02:b7:00:00:00:41", &address)));
        EXPECT_EQ(std::string(c.address), address.ToStdString());
    }
}

// A step that names no address changes nothing.
TEST(UploadDoor, AChoiceOfNoAddressChangesNothing)
{
    UploadDoor door;
    ASSERT_TRUE(door.Place("02:b7:00:00:00:41", "192.0.2.10", By::Wait));
    EXPECT_FALSE(door.Place("02:b7:00:00:00:41", "", By::Choice));
    EXPECT_FALSE(door.Place("02:b7:00:00:00:41", "", By::Wait));
    EXPECT_TRUE(door.MayGo("02:b7:00:00:00:41", "192.0.2.10"));
}

std::string MACOf(size_t i)
{
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", (unsigned)(i / 256 % 256), (unsigned)(i % 256));
    return mac;
}

// What a placement came to, as the wait that asked for it is told: each row
// the steps before, then the placement.
TEST(UploadDoor, APlacementSaysWhatItCameTo)
{
    using Placement = UploadDoor::Placement;
    const char* const A = "192.0.2.10";
    const char* const B = "192.0.2.20";
    const struct
    {
        const char* name;
        std::vector<Step> before;
        Step placement;
        const char* mac;
        Placement outcome;
    } rows[] = {
        {"a lone wait", {}, {Step::Wait, A}, "02:b7:00:00:00:41", Placement::Placed},
        {"a lone wait at home again", {{Step::Wait, A}}, {Step::Wait, A}, "02:b7:00:00:00:41", Placement::Placed},
        {"a lone wait elsewhere", {{Step::Wait, A}}, {Step::Wait, B}, "02:b7:00:00:00:41", Placement::Elsewhere},
        {"a lone wait elsewhere, not reached at home since",
         {{Step::Wait, A}, {Step::Unreached, A}},
         {Step::Wait, B},
         "02:b7:00:00:00:41",
         Placement::Elsewhere},
        // The user took its new key: where it was is nothing to it any more.
        {"a lone wait elsewhere after the user took its new key",
         {{Step::Wait, A}, {Step::Rekeyed, ""}},
         {Step::Wait, B},
         "02:b7:00:00:00:41",
         Placement::Placed},
        {"the user's choice elsewhere", {{Step::Wait, A}}, {Step::Choice, B}, "02:b7:00:00:00:41", Placement::Placed},
        {"a wait after hosts disputed it",
         {{Step::Dispute, ""}},
         {Step::Wait, A},
         "02:b7:00:00:00:41",
         Placement::Disputed},
        {"a MAC of no device", {}, {Step::Wait, A}, "00:00:00:00:00:00", Placement::NoDevice},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UploadDoor door;
        for (const Step& step : row.before)
            ASSERT_TRUE(step.kind == Step::Dispute     ? door.Dispute(row.mac)
                        : step.kind == Step::Unreached ? door.Unreached(row.mac, step.address)
                        : step.kind == Step::Rekeyed   ? door.Rekeyed(row.mac)
                                                       : door.Place(row.mac, step.address, By::Wait));
        wxString before;
        door.StateOf(row.mac, &before);
        door.Place(row.mac, row.placement.address, row.placement.kind == Step::Wait ? By::Wait : By::Choice);
        EXPECT_EQ((int)row.outcome, (int)door.PlacedAs(row.mac, row.placement.address, before));
    }

    // No room beside the devices that jobs or settings name.
    UploadDoor full;
    full.SetNamed([](const UploadDoor::Decide& decide) {
        std::set<wxString> named;
        for (size_t i = 0; i < UploadDoor::kMaxDevices; ++i)
            named.insert(MACOf(i));
        decide(named);
    });
    for (size_t i = 0; i < UploadDoor::kMaxDevices; ++i)
        ASSERT_TRUE(full.Place(MACOf(i), A, By::Wait));
    full.Place("02:b7:00:00:00:41", B, By::Wait);
    EXPECT_EQ((int)Placement::TooManyDevices, (int)full.PlacedAs("02:b7:00:00:00:41", B, ""));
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
        door.SetNamed([&named](const UploadDoor::Decide& decide) { decide(named); });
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

// The bound decides by what names a device at the moment it forgets one: a job
// that names the user's device, added as the door asks, keeps it; and the door
// forgets within the call that holds off new names.
TEST(UploadDoor, TheBoundKeepsADeviceNamedWhileItAsks)
{
    const char* const kUsers = "02:b7:00:00:00:41";
    UploadDoor door;
    std::set<wxString> named;
    bool forgotWithin = false;
    door.SetNamed([&](const UploadDoor::Decide& decide) {
        named.insert(kUsers);   // a drop's job, added just then
        decide(named);
        forgotWithin = door.StateOf(MACOf(1)) == State::NotPlaced;
    });
    ASSERT_TRUE(door.Place(kUsers, "192.0.2.10", By::Wait));
    for (size_t i = 1; i < UploadDoor::kMaxDevices; ++i)
        door.Place(MACOf(i), "192.0.2.66", By::Wait);
    ASSERT_TRUE(named.empty());
    EXPECT_TRUE(door.Place(MACOf(0), "192.0.2.66", By::Wait));
    EXPECT_TRUE(door.MayGo(kUsers, "192.0.2.10"));
    EXPECT_TRUE(forgotWithin);
    EXPECT_EQ(Name(State::NotPlaced), Name(door.StateOf(MACOf(1))));
}
}   // namespace

// A dispute kept from an earlier run: the device, not placed in this one, is taken as
// placed at its old address before, so that a lone answer there places it and one
// elsewhere disputes it. It changes nothing for a device this run placed, disputed or
// kept an address for.
TEST(UploadDoor, AKeptDisputeActsAsAPlacementBefore)
{
    const wxString mac = "02:b7:00:00:00:41";
    const char* const A = "192.0.2.10";
    const char* const B = "192.0.2.20";
    for (const char* answer : {A, B}) {
        SCOPED_TRACE(answer);
        UploadDoor door;
        EXPECT_TRUE(door.Keep(mac, A));
        EXPECT_FALSE(door.Keep(mac, B));
        EXPECT_FALSE(door.MayGo(mac, A));
        EXPECT_TRUE(door.Heard(mac));
        door.Place(mac, answer, UploadDoor::By::Wait);
        wxString address;
        EXPECT_EQ(answer == A ? UploadDoor::State::Placed : UploadDoor::State::Disputed, door.StateOf(mac, &address));
        EXPECT_EQ(A, address);
        EXPECT_FALSE(door.Keep(mac, B));
    }
    UploadDoor disputed;
    disputed.Dispute(mac);
    EXPECT_FALSE(disputed.Keep(mac, A));
    EXPECT_FALSE(disputed.Keep("00:00:00:00:00:00", A));
}

// Where a device was placed and the hosts that dispute it there are one record: a
// host away is listed only once the device has a home, each once and at most
// kMaxHosts; several hosts at once hide the home from the state but keep the
// dispute; a placement settles it, whichever way it comes. A dispute kept from an
// earlier run comes back whole.
TEST(UploadDoor, AHomeAndTheHostsThatDisputeItAreOneRecord)
{
    const wxString mac = "02:b7:00:00:00:41";
    const char* const A = "192.0.2.10";
    const char* const B = "192.0.2.20";
    const struct
    {
        const char* name;
        std::vector<Step> settle;   // after B and C answered away from A
        State state;
        const char* home;
        std::vector<wxString> hosts;
    } cases[] = {
        {"nothing more", {}, State::Placed, A, {B, "192.0.2.30"}},
        {"a wait that heard B alone", {{Step::Wait, B}}, State::Disputed, A, {B, "192.0.2.30"}},
        {"several hosts at once", {{Step::Dispute, ""}}, State::Disputed, A, {B, "192.0.2.30"}},
        {"not reached at A", {{Step::Unreached, A}}, State::NotPlaced, A, {B, "192.0.2.30"}},
        {"a wait that heard it alone at A", {{Step::Wait, B}, {Step::Wait, A}}, State::Placed, A, {}},
        {"the user's choice of B", {{Step::Dispute, ""}, {Step::Choice, B}}, State::Placed, B, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadDoor door;
        EXPECT_FALSE(door.Away(mac, B));   // no home yet
        ASSERT_TRUE(door.Place(mac, A, By::Wait));
        EXPECT_FALSE(door.Away(mac, A));
        EXPECT_TRUE(door.Away("02:B7:00:00:00:41", B));
        EXPECT_FALSE(door.Away(mac, B));
        EXPECT_TRUE(door.Away(mac, "192.0.2.30"));
        for (const Step& step : c.settle) {
            if (step.kind == Step::Dispute)
                door.Dispute(mac);
            else if (step.kind == Step::Unreached)
                door.Unreached(mac, step.address);
            else
                door.Place(mac, step.address, step.kind == Step::Wait ? By::Wait : By::Choice);
        }
        EXPECT_EQ(Name(c.state), Name(door.StateOf(mac)));
        std::vector<wxString> hosts;
        EXPECT_EQ(c.home, door.HomeOf(mac, &hosts));
        EXPECT_EQ(c.hosts, hosts);
        const std::vector<KTBDispute> open = door.Disputes();
        ASSERT_EQ(c.hosts.empty() ? 0u : 1u, open.size());
        if (!c.hosts.empty()) {
            EXPECT_EQ(mac, open[0].mac);
            EXPECT_EQ(c.home, open[0].home);
            EXPECT_EQ(c.hosts, open[0].hosts);
        }
    }
    UploadDoor full;
    full.Place(mac, A, By::Choice);
    for (size_t i = 0; i < UploadDoor::kMaxHosts + 2; ++i)
        full.Away(mac, wxString::Format("192.0.2.%zu", 100 + i));
    std::vector<wxString> hosts;
    full.HomeOf(mac, &hosts);
    EXPECT_EQ(UploadDoor::kMaxHosts, hosts.size());

    UploadDoor next;
    EXPECT_TRUE(next.Keep(mac, A, {B, A, B}));
    wxString address;
    EXPECT_EQ(Name(State::Disputed), Name(next.StateOf(mac, &address)));   // as when that run ended
    EXPECT_EQ(A, address);
    EXPECT_EQ(A, next.HomeOf(mac, &hosts));
    EXPECT_EQ(std::vector<wxString>{B}, hosts);
    next.Place(mac, B, By::Wait);
    EXPECT_EQ(Name(State::Disputed), Name(next.StateOf(mac)));
    ASSERT_EQ(1u, next.Disputes().size());
    // Dropped (its device is the user's no more): not placed, at its home.
    EXPECT_TRUE(next.DropDispute(mac));
    EXPECT_FALSE(next.DropDispute(mac));
    EXPECT_TRUE(next.Disputes().empty());
    EXPECT_EQ(Name(State::NotPlaced), Name(next.StateOf(mac, &address)));
    EXPECT_EQ(A, address);
    // Several hosts at once: it stays disputed, for the user's choice.
    UploadDoor claimed;
    claimed.Place(mac, A, By::Wait);
    claimed.Dispute(mac);
    claimed.Away(mac, B);
    EXPECT_TRUE(claimed.DropDispute(mac));
    EXPECT_EQ(Name(State::Disputed), Name(claimed.StateOf(mac)));
}

// Whether a device is the user's is asked of the door, which asks whoever keeps the
// jobs and settings, for a device in any state; a text that names no device never is.
TEST(UploadDoor, TheUsersDevicesAreAskedHere)
{
    UploadDoor door;
    EXPECT_FALSE(door.IsUsers("02:b7:00:00:00:41"));
    std::set<wxString> asked;
    door.SetUsers([&asked](const wxString& mac) {
        asked.insert(mac);
        return mac == "02:b7:00:00:00:41";
    });
    door.Place("02:b7:00:00:00:41", "192.0.2.10", By::Wait);
    EXPECT_TRUE(door.IsUsers("02:B7:00:00:00:41"));
    EXPECT_FALSE(door.IsUsers("02:b7:00:00:00:42"));
    EXPECT_FALSE(door.IsUsers("00:00:00:00:00:00"));
    EXPECT_EQ((std::set<wxString>{"02:b7:00:00:00:41", "02:b7:00:00:00:42"}), asked);
}

// A login waits for an answer of its device from where it is placed: only one
// heard there while it stands placed there counts, and the wait ends without
// one once it is placed there no more, or when its caller gives up.
TEST(UploadDoor, ALoginWaitsForAnAnswerFromWhereTheDeviceIsPlaced)
{
    const wxString mac = "02:b7:00:00:00:41";
    UploadDoor door;
    door.Answered(mac, "192.0.2.10");
    EXPECT_EQ(door.HeardAt(mac, "192.0.2.10"), 0u) << "counted while not placed";
    door.Place(mac, "192.0.2.10", By::Wait);
    const unsigned long long since = door.HeardAt(mac, "192.0.2.10");
    door.Answered(mac, "192.0.2.20");
    door.Answered("02:b7:00:00:00:42", "192.0.2.10");
    EXPECT_FALSE(door.AwaitAnswer(mac, "192.0.2.10", since, 50, nullptr)) << "an answer of elsewhere or another";

    std::thread answer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        door.Answered(mac.Upper(), "192.0.2.10");
    });
    EXPECT_TRUE(door.AwaitAnswer(mac, "192.0.2.10", since, 60000, nullptr));
    answer.join();
    EXPECT_EQ(door.HeardAt(mac, "192.0.2.10"), since + 1);

    const unsigned long long now = door.HeardAt(mac, "192.0.2.10");
    std::thread unreached([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        door.Unreached(mac, "192.0.2.10");
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(door.AwaitAnswer(mac, "192.0.2.10", now, 60000, nullptr));
    unreached.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << "waited past the move";

    door.Place(mac, "192.0.2.10", By::Wait);
    EXPECT_FALSE(door.AwaitAnswer(mac, "192.0.2.10", door.HeardAt(mac, "192.0.2.10"), 60000, [] { return true; }));
}
