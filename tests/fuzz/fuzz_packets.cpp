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
    {
        NAS nas;
        AuthRespPacket p;
        p.Parse(data, size, &nas);
    }
    {
        NAS nas;
        ConfigNetworkRespPacket p;
        p.Parse(data, size, &nas);
    }
    {
        NAS nas;
        ConfigurationRespPacket p;
        p.Parse(data, size, &nas);
    }
    {
        NAS nas;
        WIZ_ConfigRespPacket p;
        p.Parse(data, size, &nas);
    }
    {
        NAS nas;
        InitSystemRespPacket p;
        p.Parse(data, size, &nas);
    }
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
    {
        NAS nas;
        ConfigNetworkPacket p;
        p.Parse(data, size, &nas);
    }
    {
        NAS current, next;
        ConfigurationPacket p;
        p.Parse(data, size, &current, &next);
    }
    {
        NAS nas;
        InitSystemPacket p;
        p.Parse(data, size, &nas);
    }
    {
        NAS nas;
        AuthPacket p;
        p.Parse(data, size, &nas);
    }
    {
        ShareListPacket a;
        a.Parse(data, size);
        ShareListRespPacket b;
        b.Parse(data, size);
        VolMgmtPacket c;
        c.Parse(data, size);
        VolMgmtRespPacket d;
        d.Parse(data, size);
        VolProgressPacket e;
        e.Parse(data, size);
        VolProgressRespPacket f;
        f.Parse(data, size);
        VolStatePacket g;
        g.Parse(data, size);
        VolStateRespPacket h;
        h.Parse(data, size);
    }
    return 0;
}
