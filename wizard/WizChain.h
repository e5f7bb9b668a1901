// The routes through the wizard beyond the wizard-type page, and what the
// default route fills in by itself. Plain code used by the type page's Next;
// tested without a display.
#ifndef BRAMBLE_WIZARD_WIZCHAIN_H
#define BRAMBLE_WIZARD_WIZCHAIN_H

#include <wx/string.h>

#include <vector>

class NAS;

// The pages the type page links.
enum WizPageId
{
    WIZ_PAGE_NONE = -1,
    WIZ_PAGE_WIZTYPE,
    WIZ_PAGE_SETUPETH,
    WIZ_PAGE_SETUPPPPOE,
    WIZ_PAGE_CHECKNET,
    WIZ_PAGE_VOL,
    WIZ_PAGE_PASSWD,
    WIZ_PAGE_GENERAL,
    WIZ_PAGE_CONFIRM,
    WIZ_PAGE_GOSETUP,
    WIZ_PAGE_FINAL,
    WIZ_PAGE_COUNT
};

// What one page of a chain gets: its previous and next page and its step
// ("current of total"). WIZ_PAGE_NONE and a total of 0 mean that the link or
// the step is left as an earlier pass set it.
struct WizChainLink
{
    WizPageId page;
    WizPageId prev;
    WizPageId next;
    int step;
    int total;
};

// Sets the links and steps of `chain` on the pages that `pageOf` finds
// (Page* pageOf(WizPageId)); `linked(link)` runs right after each page got
// its links, so a page can be loaded as soon as the route reaches it. Pages
// that `pageOf` does not find are passed over.
template <class Page, class PageOf, class Linked>
void WizApplyChain(const std::vector<WizChainLink>& chain, PageOf pageOf, Linked linked)
{
    for (const WizChainLink& link : chain) {
        Page* page = pageOf(link.page);
        if (!page)
            continue;
        if (link.prev != WIZ_PAGE_NONE)
            page->SetPrevPage(pageOf(link.prev));
        if (link.next != WIZ_PAGE_NONE)
            page->SetNextPage(pageOf(link.next));
        if (link.total != 0)
            page->SetStep(static_cast<signed char>(link.step), static_cast<signed char>(link.total));
        linked(link);
    }
}

// Default configuration: type page, network check, password, confirmation,
// progress, last page.
std::vector<WizChainLink> WizDefaultChain();

// Manual configuration: type page, Ethernet, PPPoE, network check, the volume
// page only with disks, password, general, confirmation, progress, last page.
// A failed network check goes back to the Ethernet page, so that is the check
// page's previous page.
std::vector<WizChainLink> WizManualChain(bool withDisks);

// The host name the default configuration gives a device of this model: the
// model, except that "RVM590 v2" (exactly) becomes "RVM590-v2".
wxString WizDefaultHostName(const wxString& model);

// A disk size text read as the device's tools read it: leading blanks skipped,
// one sign, decimal digits up to the first other character; no digit gives 0.
unsigned long WizDiskSizeValue(const wxString& text);

// Writes the default configuration into the working record: DHCP and
// automatic DNS with empty addresses, the host name from the selected
// device's model, PPPoE off, the volume layout for the selected device's
// disks and the time zone of TimeZoneList row `timeZoneRow`.
void WizFillDefaults(NAS& working, const NAS& selected, int timeZoneRow);

#endif
