// Window styles as the toolkit in use needs them.
#ifndef BRAMBLE_UI_KTBWINDOWSTYLE_H
#define BRAMBLE_UI_KTBWINDOWSTYLE_H

// The style of a window with a title bar (wxCAPTION). The GTK port gives a
// window with wxBORDER_NONE or wxBORDER_SIMPLE no window-manager frame at
// all, title bar and close box included, so it could be neither moved nor
// closed there: on GTK these border styles are left out of a captioned
// window. Styles without wxCAPTION, and every style on the other toolkits,
// come back unchanged.
long KTBTitledStyle(long style);

#endif
