// The device list's rows, worked out from the controller's map of all devices.
#ifndef BRAMBLE_UI_SEEKERLOGIC_H
#define BRAMBLE_UI_SEEKERLOGIC_H

#include <wx/string.h>

#include <vector>

class NAS;
class WBKTBController;

struct SeekerRow
{
    wxString key;      // the record's key in the map of all devices
    wxString status;   // translated status name; empty for codes without a name
    wxString hostName;
    wxString address;        // the address the computer reaches the device at
    bool disputed = false;   // "Disputed": the user settles it with Connect on the row
    bool newKey = false;     // "Other key": the device with a new key, at its address or at a new
                             // one (WBKTBController::IsNewKeyRow), taken with Connect once confirmed
    wxString home;           // of a newKey row: where the device was before (may be empty)
};

// The translated name of a status code; empty above 10.
wxString SeekerStatusName(unsigned char status);

// The row of a record of the map (its key left empty).
SeekerRow MakeSeekerRow(const WBKTBController& controller, const NAS& nas);
// The tip over a row: the device's facts, with the status its row shows; a
// disputed row's tip ends with what to do with it.
wxString SeekerRowTip(const NAS& nas, const SeekerRow& row);

// One row per record of the map, top row first: each record is inserted above
// the ones before it, so the list shows the map's order reversed.
std::vector<SeekerRow> BuildSeekerRows(WBKTBController& controller);

// What the list's place says instead of rows, translated; empty when the list is
// shown (the computer has a usable network adapter and the answers' port could be
// listened on).
wxString SeekerNetworkProblem(const WBKTBController& controller);

// What the list says below its rows while devices that the user's uploads wait
// for (or whose dispute is open) have no row: that they have not answered yet,
// and that the program keeps searching; translated, empty when every such
// device is listed. Each device is named as the warnings name it
// (WBKTBController::DeviceLabel).
wxString SeekerNotFoundText(const WBKTBController& controller);

// The line above the list, as true of it: the devices found; while none is
// listed, that the user's devices have not been found yet, or that no device
// has answered; translated.
// What the tip of a row of a device with a new key ends with: at the device's
// own address (`atHome`) or elsewhere; translated.
wxString SeekerNewKeyTip(bool atHome);

wxString SeekerCaption(const WBKTBController& controller);

// The question Connect asks before a row of a device with a new key is taken:
// what changes, named; where the row is not at the device's own address, both
// addresses and why that may be another host; translated.
wxString SeekerNewKeyQuestion(const WBKTBController& controller, const NAS& nas);

#endif
