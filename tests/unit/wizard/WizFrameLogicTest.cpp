/*
 * Checks the wizard's footer, step texts and page links without opening a window. FakePage takes
 * the place of a real page in the page templates, and Wizard owns the pages a chain is applied to,
 * so links can be compared by address. Apply writes links and step texts into those pages; the
 * tests then follow them forward with Route and backward with WizBackTarget and WizCancelOrder.
 * Pages are built anew for each run of a chain, except where a test applies several chains in a
 * row to see what remains.
 */
#include "tests/support/Catalogue.h"
#include "wizard/WizChain.h"
#include "wizard/WizFrameLogic.h"

#include <gtest/gtest.h>

#include <map>

TEST(WizFooter, ButtonsStandSideBySideEndingAtTheRightEdge)
{
    struct Case
    {
        bool european;
        int skip, back, next, cancel, width;
    };
    // Columns step by the width plus the 5 px gap: 370 + 55 + 5 = 430, and for the wider buttons
    // 266 + 83 + 5 = 354.
    for (const Case& c : {Case{false, 370, 430, 490, 550, 55}, Case{true, 266, 354, 442, 530, 83}}) {
        SCOPED_TRACE(c.european);
        EXPECT_EQ(WizButtonRect(WIZ_SKIP, c.european), wxRect(c.skip, 367, c.width, 25));
        EXPECT_EQ(WizButtonRect(WIZ_BACK, c.european), wxRect(c.back, 367, c.width, 25));
        EXPECT_EQ(WizButtonRect(WIZ_NEXT, c.european), wxRect(c.next, 367, c.width, 25));
        // Login takes the place of Next, and Cancel, Exit and Finish share the last one, so a mask
        // showing two buttons of one place would stack them.
        EXPECT_EQ(WizButtonRect(WIZ_LOGIN, c.european), wxRect(c.next, 367, c.width, 25));
        for (WizButton b : {WIZ_CANCEL, WIZ_EXIT, WIZ_FINISH})
            EXPECT_EQ(WizButtonRect(b, c.european), wxRect(c.cancel, 367, c.width, 25));
        // 5 px between neighbours; the row ends 12 px (or 20) before the page's edge.
        EXPECT_EQ(WizButtonRect(WIZ_SKIP, c.european).GetRight() + 6, c.back);
        // GetRight() is the last pixel inside the rectangle: 550 + 55 - 1 = 604 and 530 + 83 - 1 =
        // 612, both within 613.
        EXPECT_LE(WizButtonRect(WIZ_CANCEL, c.european).GetRight(), 625 - 12);
    }
}

TEST(WizFooter, MaskShowsExactlyItsButtons)
{
    struct Case
    {
        long mask;
        const char* shown;   // S B N C E F L
    };
    // Bit b of the mask belongs to button b: 14 = 2 + 4 + 8 shows B, N and C, and 72 = 8 + 64
    // shows C and L. 128 and 4096 lie above the last button and must change nothing.
    const Case cases[] = {
        {14, "-BNC---"}, {72, "---C--L"}, {12, "--NC---"},  {32, "-----F-"},
        {6, "-BN----"},  {0, "-------"},  {127, "SBNCEFL"}, {14 | 128 | 4096, "-BNC---"},
    };
    // Indexed by the WizButton value, so the letters must keep the order of the enum, with one for
    // each button below WIZ_BUTTON_COUNT.
    const char letters[] = "SBNCEFL";
    for (const Case& c : cases) {
        std::string got;
        for (int b = 0; b < WIZ_BUTTON_COUNT; ++b)
            got += WizButtonShown(c.mask, WizButton(b)) ? letters[b] : '-';
        EXPECT_EQ(got, c.shown) << "mask " << c.mask;
    }
    EXPECT_EQ(WizButtonId(WIZ_SKIP), 3842);
    EXPECT_EQ(WizButtonId(WIZ_LOGIN), 3848);
}

TEST(WizStep, TextIsWordsAndNumbersJoined)
{
    EXPECT_EQ(WizStepText(1, 3), "step: 1 of 3");
    EXPECT_EQ(WizStepText(4, 4), "step: 4 of 4");
    // The step numbers can arrive as signed char (see FakePage::SetStep), so they must be joined
    // as numbers with their sign, not as characters.
    EXPECT_EQ(WizStepText(-1, 5), "step: -1 of 5");
    // Loaded only after the English checks, as it changes what WizStepText returns. Later tests
    // expect English again, so its effect has to end with this scope.
    TestCatalogue german(BRAMBLE_TEST_BUNDLE_DIR, "de");
    ASSERT_TRUE(german.Loaded());
    EXPECT_EQ(WizStepText(2, 3), "Schritt: 2 von 3");
}

namespace
{
// A page as far as the links go.
struct FakePage
{
    FakePage* prev = nullptr;
    FakePage* next = nullptr;
    bool allowBack = true;
    wxString step;
    int loads = 0;

    // The tests use the fields directly; these members are there for the templates instantiated
    // with FakePage.
    FakePage* GetPrevPage() const { return prev; }
    bool AllowsBack() const { return allowBack; }
    void SetPrevPage(FakePage* p) { prev = p; }
    void SetNextPage(FakePage* p) { next = p; }
    void SetStep(signed char current, signed char total) { step = WizStepText(current, total); }
};

// The wizard's pages: welcome (linked by the main screen) and the ten the
// type page links; the check page is passed over by Back.
struct Wizard
{
    FakePage start;
    // Links are pointers into this array, so a linked Wizard must not be copied: the copy's pages
    // would still point into the original.
    FakePage pages[WIZ_PAGE_COUNT];

    Wizard()
    {
        // The welcome page has no WizPageId, so the lookup in Apply can never return it. Both
        // directions of its link are set here and must survive every chain.
        pages[WIZ_PAGE_WIZTYPE].prev = &start;
        start.next = &pages[WIZ_PAGE_WIZTYPE];
        pages[WIZ_PAGE_CHECKNET].allowBack = false;
    }
    FakePage& operator[](WizPageId id) { return pages[id]; }
    void Apply(const std::vector<WizChainLink>& chain)
    {
        // WIZ_PAGE_NONE turns into a null pointer, which is what ends the walk in Route.
        WizApplyChain<FakePage>(
            chain, [this](WizPageId id) { return id == WIZ_PAGE_NONE ? nullptr : &pages[id]; },
            [this](const WizChainLink& link) {
                // Counts a load of the Ethernet page only for the link that leads to it from the
                // type page, so entering it counts once per manual chain.
                if (link.page == WIZ_PAGE_WIZTYPE && link.next == WIZ_PAGE_SETUPETH)
                    ++pages[WIZ_PAGE_SETUPETH].loads;
            });
    }
    // The pages from the welcome page to `last` along the next links.
    std::vector<FakePage*> Route(FakePage* last)
    {
        std::vector<FakePage*> route;
        // The cap turns a chain that loops by mistake into a failed comparison instead of an
        // endless walk. The longest route expected here has eleven pages.
        for (FakePage* p = &start; p && route.size() < 20; p = p->next) {
            route.push_back(p);
            if (p == last)
                break;
        }
        return route;
    }
};
}

TEST(WizChain, DefaultRouteLinksAndNumbersItsPages)
{
    Wizard w;
    w.Apply(WizDefaultChain());
    const std::vector<FakePage*> expected = {&w.start,
                                             &w[WIZ_PAGE_WIZTYPE],
                                             &w[WIZ_PAGE_CHECKNET],
                                             &w[WIZ_PAGE_PASSWD],
                                             &w[WIZ_PAGE_CONFIRM],
                                             &w[WIZ_PAGE_GOSETUP],
                                             &w[WIZ_PAGE_FINAL]};
    EXPECT_EQ(w.Route(&w[WIZ_PAGE_FINAL]), expected);
    // Route stops as soon as it has added the last page, so a link leading on from there would go
    // unnoticed without this check.
    EXPECT_EQ(w[WIZ_PAGE_FINAL].next, nullptr);
    // Cancel on the last page ends the route from the welcome page on.
    EXPECT_EQ(WizCancelOrder(&w[WIZ_PAGE_FINAL]), expected);
    EXPECT_EQ(w[WIZ_PAGE_CHECKNET].step, "step: 1 of 3");
    EXPECT_EQ(w[WIZ_PAGE_PASSWD].step, "step: 2 of 3");
    EXPECT_EQ(w[WIZ_PAGE_CONFIRM].step, "step: 3 of 3");
    for (WizPageId none : {WIZ_PAGE_WIZTYPE, WIZ_PAGE_GOSETUP, WIZ_PAGE_FINAL})
        EXPECT_EQ(w[none].step, "");
    // Back from the password page passes over the check page.
    EXPECT_EQ(WizBackTarget(&w[WIZ_PAGE_PASSWD]), &w[WIZ_PAGE_WIZTYPE]);
    EXPECT_EQ(w[WIZ_PAGE_SETUPETH].loads, 0);
}

TEST(WizChain, ManualRouteWithAndWithoutDisks)
{
    for (bool disks : {true, false}) {
        SCOPED_TRACE(disks);
        Wizard w;
        w.Apply(WizManualChain(disks));
        std::vector<FakePage*> expected = {&w.start, &w[WIZ_PAGE_WIZTYPE], &w[WIZ_PAGE_SETUPETH],
                                           &w[WIZ_PAGE_SETUPPPPOE], &w[WIZ_PAGE_CHECKNET]};
        if (disks)
            expected.push_back(&w[WIZ_PAGE_VOL]);
        for (WizPageId id : {WIZ_PAGE_PASSWD, WIZ_PAGE_GENERAL, WIZ_PAGE_CONFIRM, WIZ_PAGE_GOSETUP, WIZ_PAGE_FINAL})
            expected.push_back(&w[id]);
        EXPECT_EQ(w.Route(&w[WIZ_PAGE_FINAL]), expected);
        // A failed check goes back to the Ethernet page, not to PPPoE.
        EXPECT_EQ(w[WIZ_PAGE_CHECKNET].prev, &w[WIZ_PAGE_SETUPETH]);
        // The check page refuses Back, so the walk goes on to the page before it. With disks, the
        // volume page lies in between and is the first to accept.
        EXPECT_EQ(WizBackTarget(&w[WIZ_PAGE_PASSWD]), disks ? &w[WIZ_PAGE_VOL] : &w[WIZ_PAGE_SETUPETH]);
        if (disks)
            EXPECT_EQ(WizBackTarget(&w[WIZ_PAGE_VOL]), &w[WIZ_PAGE_SETUPETH]);
        else
            EXPECT_EQ(w[WIZ_PAGE_VOL].next, nullptr);   // untouched
        // The Ethernet, PPPoE and check pages share step 1, and the volume page has no number, so
        // the total is 4 with or without disks.
        const std::map<WizPageId, wxString> steps = {{WIZ_PAGE_SETUPETH, "step: 1 of 4"},
                                                     {WIZ_PAGE_SETUPPPPOE, "step: 1 of 4"},
                                                     {WIZ_PAGE_CHECKNET, "step: 1 of 4"},
                                                     {WIZ_PAGE_PASSWD, "step: 2 of 4"},
                                                     {WIZ_PAGE_GENERAL, "step: 3 of 4"},
                                                     {WIZ_PAGE_CONFIRM, "step: 4 of 4"},
                                                     {WIZ_PAGE_VOL, ""}};
        for (const auto& s : steps)
            EXPECT_EQ(w[s.first].step, s.second) << s.first;
        EXPECT_EQ(w[WIZ_PAGE_SETUPETH].loads, 1);
    }
}

TEST(WizChain, SwitchingRoutesRelinksTheSharedPagesOnly)
{
    Wizard w;
    w.Apply(WizDefaultChain());
    // Nothing is reset between the chains, so whatever a chain does not write stays from the one
    // before.
    w.Apply(WizManualChain(true));
    EXPECT_EQ(w[WIZ_PAGE_CHECKNET].step, "step: 1 of 4");
    EXPECT_EQ(w[WIZ_PAGE_PASSWD].step, "step: 2 of 4");
    w.Apply(WizDefaultChain());
    EXPECT_EQ(w[WIZ_PAGE_CHECKNET].step, "step: 1 of 3");
    EXPECT_EQ(w[WIZ_PAGE_PASSWD].prev, &w[WIZ_PAGE_CHECKNET]);
    EXPECT_EQ(w[WIZ_PAGE_CHECKNET].prev, &w[WIZ_PAGE_WIZTYPE]);
    // Pages off the new route keep what the manual pass gave them.
    EXPECT_EQ(w[WIZ_PAGE_GENERAL].step, "step: 3 of 4");
    EXPECT_EQ(w[WIZ_PAGE_VOL].next, &w[WIZ_PAGE_PASSWD]);
    // The confirm page follows the general page on the manual route and the password page on the
    // default one, so a stale back link would show here.
    EXPECT_EQ(WizBackTarget(&w[WIZ_PAGE_CONFIRM]), &w[WIZ_PAGE_PASSWD]);
}

TEST(WizWalks, BackStopsAndLoopsEndTheWalks)
{
    FakePage a, b, c, d;
    b.prev = &a;
    c.prev = &b;
    d.prev = &c;
    EXPECT_EQ(WizBackTarget(&d), &c);
    c.allowBack = false;
    EXPECT_EQ(WizBackTarget(&d), &b);
    a.allowBack = b.allowBack = false;
    EXPECT_EQ(WizBackTarget(&d), nullptr);   // nothing to return to
    EXPECT_EQ(WizBackTarget(&a), nullptr);   // no previous page
    // The order runs from the earliest page to the given one, which is included even when it
    // stands alone.
    EXPECT_EQ(WizCancelOrder(&a), std::vector<FakePage*>{&a});
    EXPECT_EQ(WizCancelOrder(&d), (std::vector<FakePage*>{&a, &b, &c, &d}));
    // A loop in the links (b <- c <- d <- b) ends both walks.
    b.prev = &d;
    // From d the walk passes c and b, which refuse Back, and returns to d. As d allows Back, it
    // would become its own target without the loop check.
    EXPECT_EQ(WizBackTarget(&d), nullptr);
    EXPECT_EQ(WizCancelOrder(&d), (std::vector<FakePage*>{&b, &c, &d}));
}
