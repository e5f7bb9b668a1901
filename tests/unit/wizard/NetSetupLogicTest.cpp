/*
 * Exercises the logic behind the wizard's network pages without opening a window: the wait for a
 * network check, the address and DNS choices, the entries read from and stored into a NAS record,
 * the PPPoE checks and the update after a confirmed change. Entries travel from a device record
 * into EthEntries and from there into a working record, which ConfigNetworkPacket turns into a
 * request. The tests fill the records with values that differ from one another, so a field copied
 * from the wrong port or record shows up as a mismatch.
 */
#include "wizard/NetSetupLogic.h"

#include "device/Adapter.h"
#include "device/NAS.h"
#include "device/NDUPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The text part of a network-settings request built from the record.
std::string RequestText(const NAS& nas)
{
    // The host settings stay at their defaults, because the callers look for PPPoE text that comes
    // from the NAS record.
    HostNetConfig host;
    ConfigNetworkPacket packet;
    // A refused build has no text to return, so a marker stands for it. The marker contains
    // neither "PPPoE" nor "secret", so a search for those words alone would also pass on a
    // refusal.
    if (packet.Build(&host, &nas) != NDU_OK)
        return "<refused>";
    // Skips the packet header and the 44 bytes after it. The same offset is taken off the length,
    // so a built packet must be at least that long or the unsigned subtraction would wrap.
    const size_t textStart = NDU_HEADER_SIZE + 44;
    return std::string(reinterpret_cast<const char*>(packet.GetBuffer()) + textStart, packet.GetLength() - textStart);
}
}   // namespace

TEST(NetCheckWait, TimesOutOnThe41stTickAndEachStartGivesTheFullLimit)
{
    NetCheckWait wait;
    EXPECT_FALSE(wait.Tick()) << "a tick without a wait does nothing";
    // The second round starts after a time-out, without a call to End. It would end too early if
    // Start left the old count of 41 in place.
    for (int round = 0; round < 2; ++round) {
        wait.Start();
        for (int tick = 1; tick <= 40; ++tick)
            ASSERT_FALSE(wait.Tick()) << "tick " << tick << ", round " << round;
        EXPECT_TRUE(wait.IsWaiting());
        EXPECT_TRUE(wait.Tick()) << "the 41st tick ends the wait";
        EXPECT_FALSE(wait.IsWaiting());
        EXPECT_FALSE(wait.Tick()) << "no second time-out";
    }

    // An answer (or a closed wizard) ends it; a restart in the middle counts from 0.
    wait.Start();
    // 30 ticks are used up before the restart. If Start kept them, the 11th tick of the next loop
    // would be the 41st in total and would already time out.
    for (int tick = 0; tick < 30; ++tick)
        wait.Tick();
    wait.Start();
    for (int tick = 1; tick <= 40; ++tick)
        ASSERT_FALSE(wait.Tick()) << "tick " << tick << " after the restart";
    // End reports whether a wait was running: true for the first call, false for the second, after
    // which a tick has nothing left to count.
    EXPECT_TRUE(wait.End());
    EXPECT_FALSE(wait.End());
    EXPECT_FALSE(wait.Tick());
}

TEST(EthChoices, ClicksAndLoadsReachOnlyTheThreeStatesOfThePage)
{
    enum Step
    {
        AutoIP,
        ManualIP,
        AutoDNS,
        ManualDNS,
        LoadDhcpAutoDNS,
        LoadDhcpManualDNS,
        LoadStatic
    };
    // The expected flags after the last step. The first two are the choices themselves, the other
    // three say which controls accept input.
    struct State
    {
        bool autoIP, autoDNS, addressBoxes, autoDNSButton, dnsBoxes;
    };
    // Address boxes open only with a manual address, and DNS boxes only with manual DNS. A static
    // address also rules out DNS from DHCP, so kStatic has autoDNS off and its button disabled.
    // The fourth combination, a manual address with automatic DNS, must not be reachable.
    const State kAutoAuto = {true, true, false, true, false};
    const State kAutoManual = {true, false, false, true, true};
    const State kStatic = {false, false, true, false, true};
    // Steps run in order on a new EthChoices. For example, ManualIP switches automatic DNS off;
    // AutoIP then enables its button again but does not choose it, so the pair ends in kAutoManual
    // and not in kAutoAuto.
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        State expected;
    } cases[] = {
        {"new page", {}, kAutoAuto},
        {"static address", {ManualIP}, kStatic},
        {"back to automatic keeps manual DNS", {ManualIP, AutoIP}, kAutoManual},
        {"DNS by hand", {ManualDNS}, kAutoManual},
        {"DNS from DHCP again", {ManualDNS, AutoDNS}, kAutoAuto},
        {"clicking the chosen address again", {ManualIP, ManualIP}, kStatic},
        {"clicking the chosen DNS again", {ManualDNS, ManualDNS}, kAutoManual},
        {"clicking automatic again", {AutoIP, AutoIP}, kAutoAuto},
        {"load DHCP, DNS from DHCP", {LoadDhcpAutoDNS}, kAutoAuto},
        {"load DHCP, DNS by hand", {LoadDhcpManualDNS}, kAutoManual},
        {"load a static address", {LoadStatic}, kStatic},
        {"load after a detour through manual DNS", {ManualIP, AutoIP, LoadDhcpAutoDNS}, kAutoAuto},
        {"load a static address after DHCP", {LoadDhcpAutoDNS, LoadStatic}, kStatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EthChoices ch;
        for (Step s : c.steps) {
            switch (s) {
            case AutoIP:
                ch.ChooseAutoIP();
                break;
            case ManualIP:
                ch.ChooseManualIP();
                break;
            case AutoDNS:
                ch.ChooseAutoDNS();
                break;
            case ManualDNS:
                ch.ChooseManualDNS();
                break;
            case LoadDhcpAutoDNS:
                ch.Load(true, true);
                break;
            case LoadDhcpManualDNS:
                ch.Load(true, false);
                break;
            case LoadStatic:
                // The DNS flag is passed as true on purpose: with a static address it must be
                // overruled, since kStatic expects autoDNS to be off.
                ch.Load(false, true);
                break;
            }
        }
        EXPECT_EQ(ch.autoIP, c.expected.autoIP);
        EXPECT_EQ(ch.autoDNS, c.expected.autoDNS);
        EXPECT_EQ(ch.addressBoxesEnabled, c.expected.addressBoxes);
        EXPECT_EQ(ch.autoDNSEnabled, c.expected.autoDNSButton);
        // Manual DNS can be chosen in all three states, so this flag needs no column in State.
        EXPECT_TRUE(ch.manualDNSEnabled);
        EXPECT_EQ(ch.dnsBoxesEnabled, c.expected.dnsBoxes);
    }
}

// Loading picks the port the computer reaches; storing puts what is shown into port 1
// of the working record and leaves port 2 alone.
TEST(EthEntries, LoadShowsTheReachablePortAndStoreWritesPortOne)
{
    // Replaces the real check of the computer's networks with a fixed prefix, so the result does
    // not depend on the machine that runs the test.
    const KTBIsLocalAddress local = [](const wxString& ip) { return ip.StartsWith("192.0.2."); };
    struct Case
    {
        const char* name;
        const char *ip, *ip2;
        // True when port 2's values should be shown. That takes a local port 2 and a port 1 that
        // is not local; if neither is local, port 1 is shown.
        bool port2;
    } cases[] = {
        {"port 1 local", "192.0.2.10", "198.51.100.10", false},
        {"both local: port 1 wins", "192.0.2.10", "192.0.2.11", false},
        {"port 1 unset, port 2 local", "0.0.0.0", "192.0.2.11", true},
        {"port 1 elsewhere, port 2 local", "198.51.100.10", "192.0.2.11", true},
        {"neither local", "198.51.100.10", "198.51.100.11", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NAS device;
        device.SetIP(c.ip);
        device.SetMask("255.255.255.0");
        device.SetGateway("10.0.0.1");
        device.SetIP2(c.ip2);
        device.SetMask2("255.255.0.0");
        device.SetGateway2("10.0.0.2");
        device.SetDNS1("192.0.2.53");
        device.SetDNS2("");
        // The two DHCP flags differ, so the cases that show port 2 would fail on e.dhcp if the
        // flag followed the address.
        device.SetDHCP(1);   // port 1's flag, whichever port is shown
        device.SetDHCP2(0);
        device.SetAutoDNS(0);

        const EthEntries e = EthEntriesFromDevice(device, local);
        EXPECT_EQ(e.ip, c.port2 ? c.ip2 : c.ip);
        EXPECT_EQ(e.mask, c.port2 ? "255.255.0.0" : "255.255.255.0");
        EXPECT_EQ(e.gateway, c.port2 ? "10.0.0.2" : "10.0.0.1");
        EXPECT_EQ(e.dns1, "192.0.2.53");
        EXPECT_EQ(e.dns2, "");
        EXPECT_TRUE(e.dhcp);
        EXPECT_FALSE(e.autoDNS);

        // Port 2 of this record holds values found nowhere in the device. When the page showed the
        // device's port 2, its address therefore has to land in port 1 here, and any write to port
        // 2 would be noticed.
        NAS working;
        working.SetIP("1.1.1.1");
        working.SetIP2("203.0.113.2");
        working.SetMask2("255.255.255.128");
        working.SetGateway2("203.0.113.1");
        working.SetDHCP2(1);
        StoreEthEntries(working, e);
        EXPECT_EQ(working.GetIP(), e.ip);
        EXPECT_EQ(working.GetMask(), e.mask);
        EXPECT_EQ(working.GetGateway(), e.gateway);
        EXPECT_EQ(working.GetDNS2(), "");
        EXPECT_EQ(working.GetDHCP(), 1);
        EXPECT_EQ(working.GetAutoDNS(), 0);
        EXPECT_EQ(working.GetIP2(), "203.0.113.2");
        EXPECT_EQ(working.GetMask2(), "255.255.255.128");
        EXPECT_EQ(working.GetGateway2(), "203.0.113.1");
        EXPECT_EQ(working.GetDHCP2(), 1);
    }
}

TEST(PPPoEEntries, ChecksOfATickedBox)
{
    const char* const fill = "Please input username and password, or uncheck \"Enable PPPoE connection\".";
    const char* const verify = "The password verification failed, please re-enter the password.";
    // The checks have an order: an unticked box passes whatever was typed, then an empty field is
    // reported, and only then are the two passwords compared, exactly and with regard to case and
    // trailing blanks.
    struct Case
    {
        bool enabled;
        const char *user, *password, *again;
        PPPoEBox box;
        const char* message;
    } cases[] = {
        {false, "", "", "", PPPOE_BOX_NONE, nullptr},
        {false, "u", "a", "b", PPPOE_BOX_NONE, nullptr},
        {true, "", "pw", "pw", PPPOE_BOX_USER, fill},
        {true, "user", "", "", PPPOE_BOX_USER, fill},   // the user box, though it is filled
        {true, "user", "pw", "", PPPOE_BOX_USER, fill},
        {true, "user", "Secret", "secret", PPPOE_BOX_PASSWORD, verify},
        {true, "user", "secret", "secret ", PPPOE_BOX_PASSWORD, verify},
        {true, " ", " ", " ", PPPOE_BOX_NONE, nullptr},   // blanks count as input
        {true, "user", "secret", "secret", PPPOE_BOX_NONE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.again);
        const PPPoEProblem p = CheckPPPoEEntries(c.enabled, c.user, c.password, c.again);
        EXPECT_EQ(p.box, c.box);
        if (c.message)
            EXPECT_STREQ(p.message, c.message);
        else
            EXPECT_EQ(p.message, nullptr);
    }
}

// What the request carries: an unticked box sends PPPoE off even when the device's
// record had it on; a ticked box with the key missing builds no request at all.
TEST(PPPoEEntries, UntickedBoxSendsNoPPPoEWhateverTheRecordHeld)
{
    // The record starts with PPPoE on and old credentials, so leftovers would be visible in the
    // request text.
    NAS working;
    working.SetPPPoEEnable(1);
    working.SetPPPoEUserID("old-user");
    working.SetPPPoEPassword("old-secret");
    StorePPPoEEntries(working, false, "typed", "typed-pw");
    EXPECT_EQ(working.GetPPPoEEnable(), 0);
    // With PPPoE off the request can be built without a device key. The search for "secret" would
    // catch the old password, which contains that word.
    const std::string text = RequestText(working);
    EXPECT_EQ(text.find("PPPoE"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;

    // Blanks around the user name and inside the password must survive, as they may belong to the
    // account.
    StorePPPoEEntries(working, true, " user ", "p w");
    EXPECT_EQ(working.GetPPPoEEnable(), 1);
    EXPECT_EQ(working.GetPPPoEUserID(), " user ");
    EXPECT_EQ(working.GetPPPoEPassword(), "p w");
    // No device key: nothing to encrypt with, so no request, and the page says why.
    EXPECT_EQ(RequestText(working), "<refused>");
    const NetworkSendRefusal refusal = NetworkSendProblem(NDU_ERR_NO_DEVICE_KEY);
    EXPECT_EQ(refusal.box, PPPOE_BOX_PASSWORD);
    EXPECT_FALSE(refusal.message.empty());
    // Each failure code needs a text for the user, including -1, which is given as a bare number.
    // Only NDU_OK yields an empty message and no box.
    for (int rc :
         {int(NDU_ERR_BAD_VALUE), int(NDU_ERR_PASSWORD_TOO_LONG), int(NDU_ERR_TOO_LONG), int(NDU_ERR_CRYPTO), -1})
        EXPECT_FALSE(NetworkSendProblem(rc).message.empty()) << rc;
    EXPECT_TRUE(NetworkSendProblem(NDU_OK).message.empty());
    EXPECT_EQ(NetworkSendProblem(NDU_OK).box, PPPOE_BOX_NONE);
}

TEST(ApplyConfirmedNetwork, ChangesExactlyPortOneAndTheDNSSettings)
{
    NAS selected;
    selected.SetHostName("old-name");
    selected.SetIP("192.0.2.10");
    selected.SetMask("255.255.255.0");
    selected.SetGateway("192.0.2.1");
    selected.SetDHCP(1);
    selected.SetIP2("198.51.100.10");
    selected.SetMask2("255.255.0.0");
    selected.SetGateway2("198.51.100.1");
    selected.SetDNS1("192.0.2.53");
    selected.SetDNS2("192.0.2.54");
    selected.SetAutoDNS(1);
    selected.SetPPPoEEnable(1);
    selected.SetPPPoEUserID("user");

    NAS answer;
    answer.SetHostName("new-name");
    answer.SetIP("192.0.2.77");
    answer.SetMask("255.255.0.0");
    answer.SetGateway("192.0.2.254");
    answer.SetDHCP(0);
    answer.SetIP2("203.0.113.5");
    answer.SetDNS1("8.8.8.8");
    answer.SetDNS2("0.0.0.0");
    answer.SetAutoDNS(0);
    answer.SetPPPoEEnable(0);

    ApplyConfirmedNetwork(selected, answer);
    EXPECT_EQ(selected.GetIP(), "192.0.2.77");
    EXPECT_EQ(selected.GetMask(), "255.255.0.0");
    EXPECT_EQ(selected.GetGateway(), "192.0.2.254");
    EXPECT_EQ(selected.GetDHCP(), 0);
    EXPECT_EQ(selected.GetDNS1(), "8.8.8.8");
    EXPECT_EQ(selected.GetDNS2(), "0.0.0.0");
    EXPECT_EQ(selected.GetAutoDNS(), 0);
    // Untouched: port 2, the host name, PPPoE.
    EXPECT_EQ(selected.GetIP2(), "198.51.100.10");
    // The answer never sets this mask, the second gateway or the PPPoE user, so copying the whole
    // record would replace them with its defaults.
    EXPECT_EQ(selected.GetMask2(), "255.255.0.0");
    EXPECT_EQ(selected.GetGateway2(), "198.51.100.1");
    EXPECT_EQ(selected.GetHostName(), "old-name");
    EXPECT_EQ(selected.GetPPPoEEnable(), 1);
    EXPECT_EQ(selected.GetPPPoEUserID(), "user");
}
