/*
 * Computes the drop window's speed graph and label, inspects share lists and dropped paths, and
 * builds the window's messages. A tick shifts the sample history by one; a busy tick then rescales
 * every height, while Label() formats the newest sample through SpeedLabel(). The remaining
 * functions keep no state and depend on their arguments, the file system and the interface
 * language.
 */
#include "importer/BucketLogic.h"

#include "core/KTBHelpers.h"
#include "core/KTBSaveProblems.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>

#include <algorithm>

SpeedGraph::SpeedGraph()
{
    // All zero, so the graph starts flat and the label reads "0 KB/s".
    std::fill(m_samples, m_samples + SAMPLES, 0);
    std::fill(m_heights, m_heights + SAMPLES, 0);
}

void SpeedGraph::Shift(long long newest)
{
    // Copies from the end backward because the ranges overlap; a forward copy would spread the
    // newest sample over the whole array. The oldest sample drops out.
    std::copy_backward(m_samples, m_samples + SAMPLES - 1, m_samples + SAMPLES);
    m_samples[0] = newest;
}

void SpeedGraph::BusyTick(unsigned long long bytes)
{
    // Far beyond any link; keeps the sample a signed number.
    const unsigned long long most = 1ULL << 62;
    Shift((long long)std::min(bytes, most));
    // Starting from 1 avoids a division by zero when all samples are 0. With a largest sample of
    // 3000, 3000 gets height 40 and 1500 gets 20.
    long long largest = 1;
    for (long long sample : m_samples)
        largest = std::max(largest, sample);
    // In double precision, so that no rate overflows the product.
    for (int i = 0; i < SAMPLES; ++i)
        m_heights[i] = (int)((double)m_samples[i] * 60.0 / ((double)largest * 1.5));
}

void SpeedGraph::SetTop(int top)
{
    // Limits the top to 16 through 56, so the graph is never taller than MAX_HEIGHT nor turned
    // upside down.
    m_top = std::max((int)ZERO_Y - (int)MAX_HEIGHT, std::min(top, (int)ZERO_Y));
}

void SpeedGraph::IdleTick()
{
    Shift(0);
}

wxString SpeedGraph::Label() const
{
    return SpeedLabel(m_samples[0]);
}

wxString SpeedLabel(long long bytesPerSecond)
{
    // A negative rate is shown as zero. For example, 2000000 bytes give 19 tenths and "1.9 MB/s",
    // 1048575 give "1023 KB/s", and 5 give "0.0 KB/s", which sets a trickle apart from the plain
    // "0 KB/s" of no transfer.
    const long long bytes = std::max(bytesPerSecond, 0LL);
    const bool mega = bytes >= 1024 * 1024;
    const long long unit = mega ? 1024 * 1024 : 1024;
    // Tenths of the unit, cut; worked out in two steps so that no rate overflows.
    const long long tenths = bytes / unit * 10 + bytes % unit * 10 / unit;
    // The number in the interface's own decimal mark.
    const wxString number =
        bytes > 0 && tenths < 100 ? wxString::Format("%.1f", tenths / 10.0) : wxString::Format("%lld", tenths / 10);
    return wxString::Format(mega ? _("%s MB/s") : _("%s KB/s"), number);
}

wxArrayString WritableShares(const wxArrayString& shareList)
{
    wxArrayString names;
    wxString name, permission;
    for (const wxString& entry : shareList) {
        // A nameless entry names no share to upload below.
        if (KTBSplitShareEntry(entry, &name, &permission) && !name.empty() && permission == "rw")
            names.Add(name);
    }
    return names;
}

bool DropHasDirectory(const wxArrayString& paths)
{
    for (const wxString& path : paths)
        if (wxDirExists(path))
            return true;
    return false;
}

wxString FirstDroppedFolder(const wxArrayString& paths)
{
    for (const wxString& path : paths) {
        if (!wxDirExists(path))
            continue;
        wxString name = path;
        // Trailing slashes would leave AfterLast() with an empty name: "/data/photos//" becomes
        // "/data/photos" and yields "photos". The length test keeps the root as "/", which is
        // returned whole below.
        while (name.length() > 1 && name.EndsWith("/"))
            name.RemoveLast();
        const wxString last = name.AfterLast('/');
        return last.empty() ? name : last;
    }
    return wxString();
}

namespace
{
wxString Quoted(const wxString& name)
{
    // TRANSLATORS: a folder's name in a sentence, in the language's quotes.
    return wxString::Format(_("\"%s\""), name);
}
}

wxString ShareChooserPrompt(const wxString& folder, bool more)
{
    // Two complete sentences rather than an added clause, so each can be translated as a whole.
    return wxString::Format(more ? _("Which share should the dropped folder %s, and what was dropped with it, go to?")
                                 : _("Which share should the dropped folder %s go to?"),
                            Quoted(folder));
}

wxString HeldDropText(const wxString& window)
{
    return wxString::Format(_("What you dropped waits until the window %s is answered; then it is taken."),
                            Quoted(window));
}

wxString DropNotKeptText(const wxString& folder, int error, bool othersWait)
{
    // Another copy of the program runs: the queue is that copy's to save.
    if (error == EBUSY)
        return _("Nothing of this drop was taken: another copy of NAS Bramble Utility runs and keeps the upload "
                 "queue.");
    // A full disk or an exhausted quota calls for freeing space; other errors get the advice about
    // making the folder writable.
    const bool full = error == ENOSPC || error == EDQUOT;
    wxString text = _("Nothing of this drop was taken: its uploads cannot be saved.") + "\n" +
                    KTBSaveProblems::FolderText(folder, error) + "\n\n" +
                    (full ? _("Free some space there, then drop the files again.")
                          : _("Make sure that folder can be written, then drop the files again."));
    if (othersWait)
        text += "\n\n" + _("Uploads queued before this drop wait and go on by themselves once the folder can be "
                           "written again.");
    return text;
}
