/*
 * Builds the wizard's apply request and reads the answer into the device record. The request is
 * the binary network part followed by text items, some of them optional; the answer's binary
 * fields are stored first, then its items, and the result code is settled last.
 */
#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUPacket.h"
#include "device/NDUTextWriter.h"
#include "platform/Utf8Text.h"

int WIZ_ConfigPacket::Build(const HostNetConfig* host, const NAS* nas)
{
    ResetBuild();
    PutNetworkRequest(nas);

    NDUTextWriter w;
    // Each item here writes its TAB in front, so the text starts with a TAB and optional groups
    // drop out without leaving a stray separator. DevNode alone decides for all five volume items;
    // the other four may then be sent empty.
    if (!nas->GetDevNode().empty()) {
        w.Tab();
        w.Item("DEVNODE", nas->GetDevNode());
        w.Tab();
        w.Item("DISK", nas->GetDisk());
        w.Tab();
        w.Item("INTERFACE", nas->GetInterface());
        w.Tab();
        w.Item("FSTYPE", nas->GetFSType());
        w.Tab();
        w.Item("RAIDTYPE", nas->GetRaidType());
    }
    w.Tab();
    w.Item("TZCITY", nas->GetTimeZone());
    w.Tab();
    w.Item("TZDATA", nas->GetTZData());
    w.Tab();
    w.Item("CURDATE", nas->GetCurDate());
    w.Tab();
    w.Item("CURTIME", nas->GetCurTime());
    const wxArrayString users = nas->GetAddedUsers();
    if (!users.IsEmpty()) {
        w.Tab();
        w.List("AddedUsers", users);
    }
    if (!nas->GetNewAdminPassword().empty()) {
        w.Tab();
        w.Item("ADMIN_PW", nas->GetNewAdminPassword());
    }
    return FinishBuild(w, host->GetMAC());
}

int WIZ_ConfigRespPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    if (!BeginSettingsAnswer(datagram, received, nas))
        return NDU_ERR_MALFORMED;
    // Without a readable result code the answer counts as a failure, never as success.
    bool haveCode = false;
    long long code = 0;
    for (const NDUItem& item : NDUSplitItems(GetText())) {
        const std::string& k = item.first;
        const std::string& v = item.second;
        if (NDUApplyDeviceKey(nas, k, v))
            continue;
        if (k == "DDNS")
            NDUApplyFlag(nas, &NAS::SetAutoDNS, v);
        else if (k == "DEVNODE")
            nas->SetDevNode(Utf8ToText(v));
        else if (k == "DISK")
            nas->SetDisk(Utf8ToText(v));
        else if (k == "INTERFACE")
            nas->SetInterface(Utf8ToText(v));
        else if (k == "FSTYPE")
            nas->SetFSType(Utf8ToText(v));
        else if (k == "RAIDTYPE")
            nas->SetRaidType(Utf8ToText(v));
        else if (k == "AddedUsers") {
            // Entries are added one by one, and nothing in this loop clears the record's list
            // first.
            const wxArrayString list = NDUParseList(v);
            for (size_t i = 0; i < list.size(); ++i)
                nas->AddAddedUser(list[i]);
        } else if (k == "ShareList") {
            const wxArrayString list = NDUParseList(v);
            for (size_t i = 0; i < list.size(); ++i)
                nas->AddShare(list[i]);
        } else if (k == "ERR_CODE")
            haveCode = NDUParseNumber(v, NDU_RANGE_RESULT, &code);
    }
    // The last ERR_CODE item decides: "0" followed by "x" resets haveCode to false and stores -2,
    // just as a missing item does. A rejected datagram returns earlier and leaves ErrCode as it
    // was.
    nas->SetErrCode(haveCode ? (wxInt32)code : NDU_ERRCODE_INVALID);
    return NDU_OK;
}
