/*
 * Answers the frame's questions about button bits, ids, visibility and places from fixed tables
 * and arithmetic, and joins the step text. A WizButton value is used directly as the index into
 * both tables, so their order must follow the enum, and WIZ_BUTTON_COUNT is not a valid argument.
 */
#include "wizard/WizFrameLogic.h"

#include <wx/translation.h>

namespace
{
const long kBits[WIZ_BUTTON_COUNT] = {WIZ_BTN_SKIP, WIZ_BTN_BACK,   WIZ_BTN_NEXT, WIZ_BTN_CANCEL,
                                      WIZ_BTN_EXIT, WIZ_BTN_FINISH, WIZ_BTN_LOGIN};
const int kIds[WIZ_BUTTON_COUNT] = {ID_WIZ_SKIP, ID_WIZ_BACK,   ID_WIZ_NEXT, ID_WIZ_CANCEL,
                                    ID_WIZ_EXIT, ID_WIZ_FINISH, ID_WIZ_LOGIN};

const int kButtonTop = 367;
const int kButtonHeight = 25;
}

long WizButtonBit(WizButton button)
{
    return kBits[button];
}

int WizButtonId(WizButton button)
{
    return kIds[button];
}

bool WizButtonShown(long mask, WizButton button)
{
    return (mask & kBits[button]) != 0;
}

wxSize WizPageSize()
{
    return wxSize(625, 432);
}

wxRect WizButtonRect(WizButton button, bool european)
{
    // Columns run leftwards from the anchor with 5 px gaps: at width 55, Next is at 550 - 55 - 5 =
    // 490, Back at 430 and Skip at 370.
    const int w = european ? 83 : 55;
    const int anchor = european ? 530 : 550;
    int x = anchor;
    switch (button) {
    case WIZ_SKIP:
        x = anchor - 3 * w - 15;
        break;
    case WIZ_BACK:
        x = anchor - 2 * w - 10;
        break;
    case WIZ_NEXT:
    case WIZ_LOGIN:
        x = anchor - w - 5;
        break;
    default:
        break;
    }
    return wxRect(x, kButtonTop, w, kButtonHeight);
}

wxString WizStepText(int current, int total)
{
    return wxGetTranslation("step") + wxString::Format(": %d ", current) + wxGetTranslation("of") +
           wxString::Format(" %d", total);
}
