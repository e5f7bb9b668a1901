/*
 * Builds and reads the disk initialisation request, the answer to it and the progress report. Each
 * packet starts with the device's MAC at offset 12, followed by one to three single bytes and then
 * text items. The Parse methods go through BeginParse before they touch the record, so a malformed
 * datagram leaves it as it was. The Build methods write the single bytes at the positions where
 * Parse reads them.
 */
#include "device/NDUAnswerKeys.h"
#include "device/NDUFields.h"
#include "device/NDUPacket.h"
#include "device/NDUTextWriter.h"

int InitSystemPacket::Build(const HostNetConfig* host, const NAS* nas)
{
    ResetBuild();
    PutBytes(nas->GetMAC(), 6);
    PutByte(nas->GetInitHDD());
    NDUTextWriter w;
    NDUWriteEmptyVolumeItems(w);
    w.Item("ERROR", nas->GetErrorText());
    return FinishBuild(w, host->GetMAC());
}

int InitSystemPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    // Seven fixed bytes: the MAC at 12 to 17 and the InitHDD byte at 18.
    if (!BeginParse(datagram, received, 7))
        return NDU_ERR_MALFORMED;
    nas->SetMAC(Data() + 12);
    nas->SetInitHDD(Data()[18]);
    for (const NDUItem& item : NDUSplitItems(GetText()))
        if (item.first == "ERROR")
            nas->SetErrorText(item.second);
    return NDU_OK;
}

int InitSystemRespPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas)
{
    // One byte more than the request, as the status takes offset 18 and pushes InitHDD to 19.
    if (!BeginParse(datagram, received, 8))
        return NDU_ERR_MALFORMED;
    nas->SetMAC(Data() + 12);
    nas->SetStatus(Data()[18]);
    nas->SetInitHDD(Data()[19]);
    NDUApplyIdentityKeys(nas, GetText());
    return NDU_OK;
}

int InitSystemRespPacket::Build(const NAS* nas)
{
    ResetBuild();
    PutBytes(nas->GetMAC(), 6);
    PutByte(nas->GetStatus());
    PutByte(nas->GetInitHDD());
    NDUTextWriter w;
    w.Item("ERROR", nas->GetErrorText());
    return FinishBuild(w, NULL);
}

int ProgressPacket::Parse(const unsigned char* datagram, size_t received, NAS* nas, unsigned char* progress,
                          unsigned char* step)
{
    // Nine fixed bytes, so the last one read below is at 12 + 8 = 20.
    if (!BeginParse(datagram, received, 9))
        return NDU_ERR_MALFORMED;
    nas->SetMAC(Data() + 12);
    nas->SetStatus(Data()[18]);
    // The figure is taken as it comes (a device may count past 100); a step
    // outside its range is not: that output keeps what the caller set.
    if (progress)
        *progress = Data()[19];
    // As with progress, a null step pointer means that the caller does not want the figure.
    if (step && NDUInRange(Data()[20], NDU_RANGE_STEP))
        *step = Data()[20];
    NDUApplyIdentityKeys(nas, GetText());
    return NDU_OK;
}

int ProgressPacket::Build(const NAS* nas, unsigned char progress, unsigned char step)
{
    ResetBuild();
    PutBytes(nas->GetMAC(), 6);
    PutByte(nas->GetStatus());
    PutByte(progress);
    PutByte(step);
    NDUTextWriter w;
    w.Item("ERROR", nas->GetErrorText());
    return FinishBuild(w, NULL);
}
