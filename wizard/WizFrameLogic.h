// The wizard frame's plain rules: the step text, the footer buttons' masks and
// places, and the walks along the pages' previous links for Back and Cancel.
// Used by WBKTBInitWiz_PageBase; tested without a display.
#ifndef BRAMBLE_WIZARD_WIZFRAMELOGIC_H
#define BRAMBLE_WIZARD_WIZFRAMELOGIC_H

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

// Footer buttons: window ids and mask bits.
enum
{
    ID_WIZ_SKIP = 3842,
    ID_WIZ_BACK = 3843,
    ID_WIZ_NEXT = 3844,
    ID_WIZ_CANCEL = 3845,
    ID_WIZ_EXIT = 3846,
    ID_WIZ_FINISH = 3847,
    ID_WIZ_LOGIN = 3848
};

enum
{
    WIZ_BTN_SKIP = 1,
    WIZ_BTN_BACK = 2,
    WIZ_BTN_NEXT = 4,
    WIZ_BTN_CANCEL = 8,
    WIZ_BTN_EXIT = 16,
    WIZ_BTN_FINISH = 32,
    WIZ_BTN_LOGIN = 64
};

// The seven footer buttons in the order a show applies the mask.
enum WizButton
{
    WIZ_SKIP,
    WIZ_BACK,
    WIZ_NEXT,
    WIZ_CANCEL,
    WIZ_EXIT,
    WIZ_FINISH,
    WIZ_LOGIN,
    WIZ_BUTTON_COUNT
};

// The mask bit and window id of a button.
long WizButtonBit(WizButton button);
int WizButtonId(WizButton button);

// Whether a show of a page with this mask makes the button visible; bits
// above WIZ_BTN_LOGIN mean nothing.
bool WizButtonShown(long mask, WizButton button);

// The size every page is made with and laid out for.
wxSize WizPageSize();

// Where a footer button stands on the 625 x 432 page: 55 px wide buttons
// ending at 605, or 83 px wide ones ending at 613 for the European languages,
// whose labels are longer. Login shares Next's place, Exit and Finish share
// Cancel's.
wxRect WizButtonRect(WizButton button, bool european);

// The step counter, e.g. "step: 2 of 3". Only the words are looked up in the
// catalogue; the punctuation and numbers are joined to them, so a translation
// never acts as a format.
wxString WizStepText(int current, int total);

// The page Back lands on: the nearest page before `from` (along GetPrevPage)
// whose AllowsBack() is true; null when there is none. A loop in the links
// ends the walk.
template <class Page> Page* WizBackTarget(Page* from)
{
    std::vector<Page*> seen{from};
    for (Page* page = from ? from->GetPrevPage() : nullptr; page; page = page->GetPrevPage()) {
        for (Page* s : seen)
            if (s == page)
                return nullptr;
        if (page->AllowsBack())
            return page;
        seen.push_back(page);
    }
    return nullptr;
}

// The pages a Cancel on `from` ends, in the order it ends them: the first
// page of the chain (the one without a previous page) first, `from` last. A
// loop in the links is cut where a page would come a second time.
template <class Page> std::vector<Page*> WizCancelOrder(Page* from)
{
    std::vector<Page*> chain;
    for (Page* page = from; page; page = page->GetPrevPage()) {
        bool repeated = false;
        for (Page* s : chain)
            repeated = repeated || s == page;
        if (repeated)
            break;
        chain.insert(chain.begin(), page);
    }
    return chain;
}

#endif
