/*
 * Builds the login request and reads the device's answer to it. The request is the device's MAC in
 * binary followed by tab-separated text items, closed by FinishBuild with the host's MAC. The
 * answer is split into key and value pairs whose known keys are copied into the NAS record, with
 * the result code stored last.
 */
#include "device/NDUFields.h"
#include "device/NDUPacket.h"
#include "device/NDUTextWriter.h"
#include "platform/Utf8Text.h"

int AuthPacket::Build(const HostNetConfig* host, const NAS* nas, wxString user, wxString password, bool shareRequest,
                      bool ftpRequest)
{
    ResetBuild();
    PutBytes(nas->GetMAC(), 6);
    NDUTextWriter w;
    w.Item("USERNAME", user);
    w.Tab();
    w.Item("PASSWORD", password);
    w.Tab();
    w.Raw("SHARE_REQ", shareRequest ? "1" : "0");
    w.Tab();
    w.Raw("FTP_REQ", ftpRequest ? "1" : "0");
    return FinishBuild(w, host->GetMAC());
}

int AuthPacket::Parse(const unsigned char* /*datagram*/, size_t /*received*/, NAS* /*nas*/)
{
    return NDU_OK;
}

int AuthRespPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    // The answer has no binary fields of its own, hence a fixed part of 0 bytes.
    if (!BeginParse(datagram, received, 0))
        return NDU_ERR_MALFORMED;
    // Without a readable result code the answer counts as a failure, never as success.
    bool haveCode = false;
    long long code = 0;
    const std::vector<NDUItem> items = NDUSplitItems(GetText());
    for (const NDUItem& item : items) {
        const std::string& k = item.first;
        const std::string& v = item.second;
        // A repeated ERRCODE overrides the one before it, even when the later one is unreadable:
        // "0" and then "x" ends as NDU_ERRCODE_INVALID.
        if (k == "ERRCODE")
            haveCode = NDUParseNumber(v, NDU_RANGE_RESULT, &code);
        else if (k == "ERRSTR")
            nas->SetErrorText(v);
        else if (k == "SHARELIST")
            nas->SetShareList(NDUParseList(v));
        else if (k == "ISADMIN")
            nas->SetAdmin(v == "Yes" ? 1 : 0);
    }
    nas->SetErrCode(haveCode ? (wxInt32)code : NDU_ERRCODE_INVALID);
    return NDU_OK;
}

int AuthRespPacket::Build(const NAS* /*nas*/)
{
    return NDU_OK;
}
