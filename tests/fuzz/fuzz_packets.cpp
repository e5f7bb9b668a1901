// Feeds arbitrary datagrams through the header check and every packet decoder.
#include "device/NDUPacket.h"

#include <wx/init.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer wx;
    // The device-key dump goes to stdout; keep the fuzzer's output readable.
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

namespace
{
// One decoder of the answers (or of the device-direction requests) into a fresh record.
template <class Packet> void DecodeIntoRecord(const uint8_t* data, size_t size)
{
    NAS nas;
    Packet p;
    p.Parse(data, size, &nas);
}

// One decoder that keeps no value.
template <class Packet> void DecodeOnly(const uint8_t* data, size_t size)
{
    Packet p;
    p.Parse(data, size);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char mac[6];
    const int code = NDUPacket::ParseHeader(data, size, mac);
    (void)code;

    // Every decoder sees every input: the receive path chooses by code, but a decoder
    // must be safe whatever it is handed.
    {
        NAS nas;
        DiscoverRespPacket p;
        p.Parse(data, size, &nas);
        NAS copy(nas);
        wxString info;
        copy.GetInfoText(info);
    }
    DecodeIntoRecord<AuthRespPacket>(data, size);
    DecodeIntoRecord<ConfigNetworkRespPacket>(data, size);
    DecodeIntoRecord<ConfigurationRespPacket>(data, size);
    DecodeIntoRecord<WIZ_ConfigRespPacket>(data, size);
    DecodeIntoRecord<InitSystemRespPacket>(data, size);
    {
        NAS nas;
        unsigned char progress = 0, step = 0;
        ProgressPacket p;
        p.Parse(data, size, &nas, &progress, &step);
    }
    // Device-direction decoders of the requests.
    {
        unsigned char asked[6];
        GetConfigPacket p;
        p.Parse(data, size, asked);
    }
    DecodeIntoRecord<ConfigNetworkPacket>(data, size);
    {
        NAS current, next;
        ConfigurationPacket p;
        p.Parse(data, size, &current, &next);
    }
    DecodeIntoRecord<InitSystemPacket>(data, size);
    DecodeIntoRecord<AuthPacket>(data, size);
    DecodeOnly<ShareListPacket>(data, size);
    DecodeOnly<ShareListRespPacket>(data, size);
    DecodeOnly<VolMgmtPacket>(data, size);
    DecodeOnly<VolMgmtRespPacket>(data, size);
    DecodeOnly<VolProgressPacket>(data, size);
    DecodeOnly<VolProgressRespPacket>(data, size);
    DecodeOnly<VolStatePacket>(data, size);
    DecodeOnly<VolStateRespPacket>(data, size);
    return 0;
}
