// The simulated device seen from the program's namespace: hand-built requests
// sent over a real LAN of namespaces, answers checked byte by byte.
#include "LanFixture.h"
#include "tests/support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace bramble::nettest;

namespace
{

// The same MAC the fixture gives the program's eth0. Packet writes it into bytes 4 to 9 of each
// request, and the discovery test expects to find it at that offset in the answer.
const unsigned char kHostMac[6] = {0x02, 0xb0, 0x00, 0x00, 0x00, 0x01};

struct Datagram
{
    std::vector<unsigned char> bytes;
    std::string from;
};

using Bytes = std::vector<unsigned char>;

// Builds the 12-byte header and appends the body. The length field is big-endian and counts the
// header too: the 8-byte discovery body gives 20, sent as 00 14. It has 16 bits, so a body may
// hold at most 65523 bytes.
Bytes Packet(unsigned char code, const Bytes& body)
{
    const size_t len = 12 + body.size();
    Bytes p;
    p.reserve(len);
    for (unsigned char b : {0x00, 0x42, 0x02})
        p.push_back(b);
    p.push_back(code);
    p.insert(p.end(), kHostMac, kHostMac + 6);
    p.push_back(static_cast<unsigned char>(len >> 8));
    p.push_back(static_cast<unsigned char>(len & 0xff));
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

Bytes Addr(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
    return Bytes(b, b + 4);
}

Bytes MacBytes(const std::string& text)
{
    Bytes out;
    // Steps by three to pass over the separator after each pair of digits. The 17 characters of a
    // MAC give starts 0, 3, 6, 9, 12 and 15, so six bytes.
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<unsigned char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

void Append(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
}

// A UDP socket of the program's side, bound to one adapter address.
class Client
{
public:
    // A socket belongs to the namespace its thread is in when it is created, so construct this
    // only while a ProgramNamespace is active. The port stays 0, which lets the kernel pick a free
    // one at bind.
    explicit Client(const char* local)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Without SO_BROADCAST the kernel refuses to send to 255.255.255.255.
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, local, &sa.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~Client() { ::close(m_fd); }
    bool Ok() const { return m_fd >= 0 && m_bound; }

    // True means only that the kernel accepted the whole datagram, not that a device received it.
    bool Broadcast(const Bytes& data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(50127);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        return ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(data.size());
    }

    // Collects datagrams until `want` arrived or `ms` passed.
    std::vector<Datagram> Collect(size_t want, int ms)
    {
        std::vector<Datagram> out;
        // One fixed deadline for the whole call, so arriving datagrams do not extend the wait. A
        // caller that wants to notice surplus answers must ask for more than it expects, and then
        // waits the full time.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < want) {
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            // Also keeps a negative value away from poll, which would take it as no time limit.
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            // A timeout or an interrupting signal goes back to the deadline check, which decides
            // whether to stop.
            if (::poll(&p, 1, left) <= 0)
                continue;
            unsigned char buf[8192];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 0)
                continue;
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            out.push_back({Bytes(buf, buf + n), text});
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// The text part of an answer as key -> value (last one wins).
std::map<std::string, std::string> TextItems(const Bytes& d, size_t from)
{
    std::map<std::string, std::string> items;
    // The offset is clamped to the size, so a datagram shorter than the fixed part yields an empty
    // map.
    std::string text(d.begin() + long(std::min(from, d.size())), d.end());
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, '\t')) {
        size_t colon = item.find(':');
        if (colon != std::string::npos)
            items[item.substr(0, colon)] = item.substr(colon + 1);
    }
    return items;
}

// Does no bounds check: d must hold at least off + 4 bytes, which is 40 for the offset 36 used by
// the tests.
std::string AddrAt(const Bytes& d, size_t off)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, d.data() + off, text, sizeof text);
    return text;
}

// RSA-OAEP (SHA-1) of the text and its terminating zero byte, Base64: what the
// program sends for a password, done here with OpenSSL directly.
std::string EncryptForDevice(const std::string& keyB64, const std::string& password)
{
    Bytes der(keyB64.size());
    int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(keyB64.data()), int(keyB64.size()));
    if (n <= 0)
        return {};
    // EVP_DecodeBlock counts three bytes for every four characters, padding included, so each '='
    // is taken off again: "AQI=" decodes to 3, less 1 is 2. The check above ensures there are
    // characters to look at.
    n -= int(std::count(keyB64.end() - 2, keyB64.end(), '='));
    // d2i_PublicKey advances the pointer it is given, hence a separate variable.
    const unsigned char* p = der.data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, n), EVP_PKEY_free);
    if (!key)
        return {};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    // The order matters: the context must be initialised for encryption before options are set,
    // and OAEP padding chosen before its digests.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) <= 0)
        return {};
    // The zero byte needs the counted constructor, since adding the literal "\0" would append
    // nothing. "pppoe-secret" thus encrypts as 13 bytes.
    std::string plain = password + std::string(1, '\0');
    size_t outLen = 0;
    // With a null output buffer this only reports the size needed; the second call encrypts and
    // sets outLen to the actual length.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, reinterpret_cast<const unsigned char*>(plain.data()),
                         plain.size()) <= 0)
        return {};
    Bytes cipher(outLen);
    if (EVP_PKEY_encrypt(ctx.get(), cipher.data(), &outLen, reinterpret_cast<const unsigned char*>(plain.data()),
                         plain.size()) <= 0)
        return {};
    // Four characters per started group of three bytes, plus the terminating zero that
    // EVP_EncodeBlock writes: 256 bytes need 344 + 1. The resize below cuts the zero off.
    std::string b64(4 * ((outLen + 2) / 3) + 1, '\0');
    int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&b64[0]), cipher.data(), int(outLen));
    b64.resize(size_t(m));
    return b64;
}

Bytes Discovery()
{
    Bytes body = Addr("192.0.2.1");
    Bytes m = Addr("255.255.255.0");
    body.insert(body.end(), m.begin(), m.end());
    return Packet(0x01, body);
}

// Gives each test a LAN of its own, torn down when the fixture object is destroyed.
class SimDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before the LAN is built, and GoogleTest then does not run
        // the test body, so no test sees a null lan.
        BRAMBLE_SKIP_UNLESS_ROOT();
        lan = std::make_unique<Lan>();
        ASSERT_TRUE(lan->Ok()) << lan->Error();
    }
    std::unique_ptr<Lan> lan;
};

TEST_F(SimDevice, DiscoveryIsAnsweredByEveryDeviceFromItsOwnAddress)
{
    int sim = lan->StartSim({"--devices", "2", "--status", "4", "--base-ip", "192.0.2.10"});
    ASSERT_GE(sim, 0) << lan->Error();
    Bytes request = Discovery();
    std::vector<Datagram> answers;
    {
        ProgramNamespace inside(*lan);
        ASSERT_TRUE(inside.Ok());
        Client c("192.0.2.1");
        ASSERT_TRUE(c.Ok());
        ASSERT_TRUE(c.Broadcast(request));
        // Asks for three where two are expected, so a surplus answer would fail the count below.
        answers = c.Collect(3, 1500);
    }
    ASSERT_EQ(answers.size(), 2u) << lan->SimLog(sim);
    std::set<std::string> sources;
    for (const Datagram& a : answers) {
        const Bytes& d = a.bytes;
        // Guards the fixed offsets read below; the text items start at byte 57.
        ASSERT_GE(d.size(), 57u);
        EXPECT_EQ(d[0], 0x00);
        EXPECT_EQ(d[1], 0x42);
        EXPECT_EQ(d[2], 2);      // header version
        EXPECT_EQ(d[3], 0x02);   // discovery answer
        EXPECT_TRUE(std::equal(kHostMac, kHostMac + 6, d.begin() + 4)) << "answer must carry the asker's MAC";
        EXPECT_EQ(size_t(d[10]) << 8 | d[11], d.size());
        EXPECT_EQ(d[18], 4);                // status as configured
        EXPECT_EQ(AddrAt(d, 36), a.from);   // port 1 address is the source
        auto items = TextItems(d, 57);
        EXPECT_EQ(items["URL"], "http://" + a.from);
        EXPECT_FALSE(items["KEY"].empty());
        EXPECT_FALSE(items["NAS_ID"].empty());
        EXPECT_EQ(items["MOD_ID"], "RVM170");
        sources.insert(a.from);
    }
    // Compared as a set because the devices may answer in either order.
    EXPECT_EQ(sources, (std::set<std::string>{"192.0.2.10", "192.0.2.11"}));

    auto records = lan->Requests(sim);
    // One broadcast makes one record, although two devices answered it.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(JsonString(records[0], "hex"), ToHex(request.data(), request.size()));
    EXPECT_EQ(JsonString(records[0], "src"), "192.0.2.1");
    EXPECT_EQ(JsonString(records[0], "dst"), "255.255.255.255");
    EXPECT_EQ(JsonNumber(records[0], "code"), 1);
    // JsonString also returns an empty string for a missing field, so this holds with or without
    // an "error" entry.
    EXPECT_EQ(JsonString(records[0], "error"), "");
}

TEST_F(SimDevice, LoginAnswersByUserAndPassword)
{
    int sim = lan->StartSim({"--base-ip", "192.0.2.10"});
    ASSERT_GE(sim, 0) << lan->Error();
    // 02:42 followed by the address bytes: c0 00 02 0a is 192.0.2.10.
    std::string mac = "02:42:c0:00:02:0a";   // made from the address
    struct Case
    {
        const char* user;
        const char* password;
        const char* code;
        const char* admin;
    } cases[] = {
        {"admin", "admin", "0", "Yes"},
        {"admin", "wrong", "2", "No"},
        {"nobody", "admin", "1", "No"},
        {"", "", "1", "No"},
    };
    // Entered after StartSim, because a child process inherits the namespace of the thread that
    // forks it. It is left before the fixture's lan is destroyed, so the teardown command runs
    // from the home namespace.
    ProgramNamespace inside(*lan);
    ASSERT_TRUE(inside.Ok());
    Client c("192.0.2.1");
    for (const Case& k : cases) {
        Bytes body = MacBytes(mac);
        Append(body, std::string("USERNAME:") + k.user + "\tPASSWORD:" + k.password + "\tSHARE_REQ:1\tFTP_REQ:0");
        ASSERT_TRUE(c.Broadcast(Packet(0x41, body)));
        auto answers = c.Collect(1, kWaitMs);
        ASSERT_EQ(answers.size(), 1u) << k.user;
        EXPECT_EQ(answers[0].bytes[3], 0x42);
        EXPECT_EQ(answers[0].from, "192.0.2.10");
        // Login answers carry their text directly after the 12-byte header, unlike discovery
        // answers.
        auto items = TextItems(answers[0].bytes, 12);
        EXPECT_EQ(items["ERRCODE"], k.code) << k.user << "/" << k.password;
        EXPECT_EQ(items["ISADMIN"], k.admin) << k.user << "/" << k.password;
        // The share list must be present exactly when the login succeeds; a missing item reads as
        // empty.
        EXPECT_EQ(!items["SHARELIST"].empty(), std::string(k.code) == "0");
    }
    // A login for another device's MAC is not answered.
    Bytes body = MacBytes("02:42:c0:00:02:63");
    Append(body, "USERNAME:admin\tPASSWORD:admin\tSHARE_REQ:0\tFTP_REQ:0");
    ASSERT_TRUE(c.Broadcast(Packet(0x41, body)));
    EXPECT_TRUE(c.Collect(1, 500).empty());
}

TEST_F(SimDevice, NetworkSettingsDecryptThePasswordAndMoveTheDevice)
{
    int sim = lan->StartSim({"--status", "5", "--base-ip", "192.0.2.10"});
    ASSERT_GE(sim, 0) << lan->Error();
    ProgramNamespace inside(*lan);
    ASSERT_TRUE(inside.Ok());
    Client c("192.0.2.1");
    ASSERT_TRUE(c.Broadcast(Discovery()));
    auto found = c.Collect(1, kWaitMs);
    ASSERT_EQ(found.size(), 1u);
    // The key comes from the device's own discovery answer, so discovery has to precede the
    // settings request.
    std::string key = TextItems(found[0].bytes, 57)["KEY"];
    std::string cipher = EncryptForDevice(key, "pppoe-secret");
    ASSERT_FALSE(cipher.empty()) << "the device key must be a Base64 DER RSAPublicKey";

    Bytes body(found[0].bytes.begin() + 12, found[0].bytes.begin() + 18);   // device MAC
    body.push_back(0);                                                      // DHCP off
    // A fixed field of 16 bytes; the seven letters leave the rest zero.
    Bytes name(16, 0);
    std::memcpy(name.data(), "renamed", 7);
    body.insert(body.end(), name.begin(), name.end());
    for (const char* a : {"192.0.2.50", "255.255.255.0", "0.0.0.0"}) {
        Bytes b = Addr(a);
        body.insert(body.end(), b.begin(), b.end());
    }
    body.push_back(0);   // AutoDNS off
    for (const char* a : {"0.0.0.0", "0.0.0.0"}) {
        Bytes b = Addr(a);
        body.insert(body.end(), b.begin(), b.end());
    }
    // The fixed body is 6 + 1 + 16 + 12 + 1 + 8 = 44 bytes, so this text starts at datagram byte
    // 56. Base64 contains neither tab nor colon, so the cipher text cannot break the item format.
    Append(body, "PPPoE_Enable:1\tPPPoE_ID:user\tPPPoE_PW:" + cipher + "\tDEV_ID:\tMOD_ID:\tURL:\tERROR:\tDDNS:0");
    ASSERT_TRUE(c.Broadcast(Packet(0x05, body)));
    auto answers = c.Collect(1, kWaitMs);
    ASSERT_EQ(answers.size(), 1u) << lan->SimLog(sim);
    const Bytes& d = answers[0].bytes;
    ASSERT_GE(d.size(), 56u);
    EXPECT_EQ(d[3], 0x06);
    EXPECT_EQ(d[18], 6);   // network set
    EXPECT_EQ(AddrAt(d, 36), "192.0.2.50");
    EXPECT_EQ(TextItems(d, 56)["ERROR"], "WizardNetworkSetting");

    auto records = lan->Requests(sim);
    // Read before the polling below, which adds further discovery records. Index 0 is the
    // discovery, index 1 the settings request.
    ASSERT_EQ(records.size(), 2u);
    // The plain password in the record shows that the simulator decrypted the cipher text.
    EXPECT_NE(records[1].find("\"PPPoE_PW\": \"pppoe-secret\""), std::string::npos) << records[1];

    // The device now answers from its new address.
    std::vector<Datagram> again;
    // Each attempt sends a new broadcast and waits up to 250 ms. An answer from another address is
    // discarded, so again is filled only by one from the new address.
    WaitUntil([&] {
        EXPECT_TRUE(c.Broadcast(Discovery()));
        again = c.Collect(1, 250);
        if (!again.empty() && again[0].from != "192.0.2.50")
            again.clear();
        return !again.empty();
    });
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(AddrAt(again[0].bytes, 36), "192.0.2.50");
}

TEST_F(SimDevice, ScriptedFaultsShapeTheDiscoveryAnswer)
{
    struct Case
    {
        const char* fault;
        // Returns void because the ASSERT macros leave the function with a plain return; a failure
        // ends only the check, and the loop goes on to StopSim.
        std::function<void(const std::vector<Datagram>&)> check;
    } cases[] = {
        {"on=discover,silent", [](const std::vector<Datagram>& a) { EXPECT_TRUE(a.empty()); }},
        {"on=discover,truncate=30",
         [](const std::vector<Datagram>& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(a[0].bytes.size(), 30u);
             // The datagram is cut but its length field still states more than the 30 bytes that
             // arrive.
             EXPECT_GT(size_t(a[0].bytes[10]) << 8 | a[0].bytes[11], 30u);
         }},
        {"on=discover,malformed=long_length",
         [](const std::vector<Datagram>& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(size_t(a[0].bytes[10]) << 8 | a[0].bytes[11], a[0].bytes.size() + 100);
         }},
        {"on=discover,source=192.0.2.99",
         [](const std::vector<Datagram>& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(a[0].from, "192.0.2.99");
             // Only the sender address is changed; the address inside the answer remains the
             // device's own.
             EXPECT_EQ(AddrAt(a[0].bytes, 36), "192.0.2.10");
         }},
        {"on=discover,as_id=02:00:00:00:00:99",
         [](const std::vector<Datagram>& a) {
             ASSERT_EQ(a.size(), 1u);
             // The two halves of the MAC as decimal numbers: 0x020000 is 131072 and 0x000099 is
             // 153.
             EXPECT_EQ(TextItems(a[0].bytes, 57)["NAS_ID"], "131072@153");
         }},
        {"on=discover,header_mac=02:00:00:00:00:07,version=1",
         [](const std::vector<Datagram>& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_EQ(a[0].bytes[2], 1);
             // Byte 9 is the last byte of the header MAC, here 07.
             EXPECT_EQ(a[0].bytes[9], 7);
         }},
        {"on=discover,repeat=3", [](const std::vector<Datagram>& a) { EXPECT_EQ(a.size(), 3u); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        // Each case starts a fresh simulator on the same address, so the previous one must have
        // been stopped first.
        int sim = lan->StartSim({"--base-ip", "192.0.2.10", "--fault", k.fault});
        ASSERT_GE(sim, 0) << lan->Error();
        {
            ProgramNamespace inside(*lan);
            ASSERT_TRUE(inside.Ok());
            Client c("192.0.2.1");
            ASSERT_TRUE(c.Broadcast(Discovery()));
            // Waits the full 700 ms unless three answers arrive, so silence and single answers are
            // really observed.
            k.check(c.Collect(3, 700));
        }
        // Runs after the inner scope has moved the thread back. If an ASSERT in the loop returns
        // early, the fixture's teardown takes the LAN down instead.
        lan->StopSim(sim);
    }
}

}   // namespace
