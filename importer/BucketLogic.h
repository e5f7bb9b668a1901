// The drop window's plain logic: the transfer-speed history with its graph
// heights and label, which shares the share chooser offers and what it asks,
// and the folder test of a drop. No window code; tested without a display.
#ifndef BRAMBLE_IMPORTER_BUCKETLOGIC_H
#define BRAMBLE_IMPORTER_BUCKETLOGIC_H

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

// The bytes uploaded in each of the last 60 seconds (index 0 the newest) and
// the graph's height of each, 0 to 40, the largest sample 40 high. The graph is
// drawn from its zero line up to its top, where a sample of height 40 lies.
class SpeedGraph
{
public:
    enum
    {
        SAMPLES = 60,
        MAX_HEIGHT = 40,   // a sample equal to the largest of the 60
        RIGHT_X = 64,      // sample i is drawn at x = RIGHT_X - i
        ZERO_Y = 56        // height 0; height h at ZERO_Y - h
    };

    SpeedGraph();

    // A second in which the queue uploaded: the new sample goes in front and
    // every height is worked out again against the largest sample (at least 1).
    void BusyTick(unsigned long long bytes);
    // A second with nothing to upload: a zero sample goes in front; the
    // heights stay as they were.
    void IdleTick();

    long long Sample(int i) const { return m_samples[i]; }
    int Height(int i) const { return m_heights[i]; }
    // The graph's top: ZERO_Y - MAX_HEIGHT unless the window leaves it less
    // room (below its label); at most ZERO_Y.
    void SetTop(int top);
    int Top() const { return m_top; }
    // Where sample i's point of the graph lies in the window: its height
    // scaled to the room between the zero line and the top.
    wxPoint Point(int i) const { return wxPoint(RIGHT_X - i, ZERO_Y - m_heights[i] * (ZERO_Y - m_top) / MAX_HEIGHT); }
    // The newest sample as the label shows it.
    wxString Label() const;

private:
    void Shift(long long newest);

    long long m_samples[SAMPLES];
    int m_heights[SAMPLES];
    int m_top = ZERO_Y - MAX_HEIGHT;
};

// The rate in kilobytes (1 KB = 1024 bytes) below a megabyte, in megabytes
// from there: with one decimal below ten of the unit ("1.9 MB/s"), in whole
// units from ten on, cut rather than rounded; nothing at all is "0 KB/s". The
// units and the decimal mark are the interface language's.
wxString SpeedLabel(long long bytesPerSecond);

// The names of the shares the user may write to, in list order, from a
// device's share list ("name,permission" entries): the text before the first
// comma of every entry whose text after it is exactly "rw"; an entry without
// a name before its comma is left out.
wxArrayString WritableShares(const wxArrayString& shareList);

// True when one of the paths names an existing folder; the test stops at the
// first folder found.
bool DropHasDirectory(const wxArrayString& paths);

// The name of the first of the paths that names an existing folder (its last
// component; the whole path for the root), empty when none does.
wxString FirstDroppedFolder(const wxArrayString& paths);

// What the share chooser asks for a drop that holds the folder `folder` (its
// name as the window shows it): which share that folder goes to, and, when
// more was dropped with it (`more`), that the rest goes there too.
wxString ShareChooserPrompt(const wxString& folder, bool more);

// What the drop window says while what was dropped on it waits for the open
// modal window titled `window` (its title as the user sees it) to be answered.
wxString HeldDropText(const wxString& window);

// What the user reads when a drop was refused because the upload queue could
// not be saved in folder (errno error): that nothing of it was taken, why
// (the folder, as this computer's), what to do before dropping again, and,
// when uploads queued before it wait (othersWait), that they go on by
// themselves once the folder can be written again.
wxString DropNotKeptText(const wxString& folder, int error, bool othersWait = false);

#endif
