/*
 * Builds the share-list and volume requests, which are text only, and checks the datagrams of both
 * directions. Builders go straight from the reset to the text and pass no sender MAC. Parsers ask
 * for a fixed part of 0 bytes, so a bare 12-byte header is enough, and their result tells only
 * whether the datagram was well formed. The admin password is the one shared state: set through a
 * static method, it goes into each share-list request built afterwards.
 */
#include "device/NDUFields.h"
#include "device/NDUPacket.h"
#include "device/NDUTextWriter.h"

// The device's admin password carried by the share-list request: an application
// setting whose default is the device's factory value.
const wxString ShareListPacket::DefaultAdminPassword = wxS("0000");

static wxString& AdminPasswordSetting()
{
    // The default is copied on the first call, so that call must come after this file's constants
    // are constructed, not from a static initialiser elsewhere.
    static wxString password = ShareListPacket::DefaultAdminPassword;
    return password;
}

void ShareListPacket::SetAdminPassword(const wxString& password)
{
    AdminPasswordSetting() = password;
}

wxString ShareListPacket::GetAdminPassword()
{
    return AdminPasswordSetting();
}

int ShareListPacket::Build()
{
    ResetBuild();
    NDUTextWriter w;
    w.Raw("USERNAME", "admin");
    w.Tab();
    // Written with Item because the setting can be changed: SetAdminPassword takes any text, and
    // one holding a TAB is refused only here, as NDU_ERR_BAD_VALUE from FinishBuild.
    w.Item("PASSWORD", GetAdminPassword());
    return FinishBuild(w, NULL);
}

// The volume and share-list decoders recognise their keys but keep nothing.
static int RecogniseOnly(const std::string& text)
{
    for (const NDUItem& item : NDUSplitItems(text))
        (void)item;
    return NDU_OK;
}

int ShareListPacket::Parse(const unsigned char* datagram, size_t received)
{
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    return RecogniseOnly(GetText());
}

int ShareListRespPacket::Parse(const unsigned char* datagram, size_t received)
{
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    return RecogniseOnly(GetText());
}

int VolMgmtPacket::Build()
{
    ResetBuild();
    NDUTextWriter w;
    w.Raw("DEVNODE", "/dev/md0");
    w.Tab();
    w.Raw("DISK", "disk1,disk2");
    w.Tab();
    w.Raw("INTERFACE", "internal");
    w.Tab();
    w.Raw("FSTYPE", "xfs");
    w.Tab();
    w.Raw("RAIDTYPE", "raid0");
    // Passes the bare string, so the overload without the refused-value check is used; every value
    // above is a literal.
    return FinishBuild(w.Text(), NULL);
}

int VolMgmtPacket::Parse(const unsigned char* datagram, size_t received)
{
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    return RecogniseOnly(GetText());
}

int VolMgmtRespPacket::Parse(const unsigned char* datagram, size_t received)
{
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    return RecogniseOnly(GetText());
}

int VolProgressPacket::Build()
{
    ResetBuild();
    return FinishBuild(std::string(), NULL);
}

int VolProgressPacket::Parse(const unsigned char* datagram, size_t received)
{
    // Unlike its siblings it does not split the text, so a datagram that carries items is accepted
    // without looking at them.
    return BeginParse(datagram, received, 0) ? NDU_OK : NDU_ERR_MALFORMED;
}

int VolProgressRespPacket::Parse(const unsigned char* datagram, size_t received)
{
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    return RecogniseOnly(GetText());
}

int VolStatePacket::Build()
{
    ResetBuild();
    NDUTextWriter w;
    w.Raw("INTERFACE", "internal");
    return FinishBuild(w.Text(), NULL);
}

int VolStatePacket::Parse(const unsigned char* datagram, size_t received)
{
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    return RecogniseOnly(GetText());
}

int VolStateRespPacket::Parse(const unsigned char* datagram, size_t received)
{
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    return RecogniseOnly(GetText());
}
