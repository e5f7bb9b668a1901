// What the claim window lets the user do: nothing is chosen until the user picks
// a sender, and only then can it be taken. Plain code, tested without a display.
#ifndef BRAMBLE_UI_CLAIMCHOICELOGIC_H
#define BRAMBLE_UI_CLAIMCHOICELOGIC_H

#include <wx/arrstr.h>
#include <wx/string.h>

class ClaimChoice
{
public:
    explicit ClaimChoice(const wxArrayString& senders) : m_senders(senders) {}

    // A row picked by the user; an index outside the list picks nothing.
    void Pick(int row) { m_picked = row >= 0 && (size_t)row < m_senders.size() ? row : -1; }
    int Picked() const { return m_picked; }
    // OK takes the pick; without one it does nothing.
    bool CanTake() const { return m_picked >= 0; }
    wxString Taken() const { return CanTake() ? m_senders[m_picked] : wxString(); }

private:
    wxArrayString m_senders;
    int m_picked = -1;
};

#endif
