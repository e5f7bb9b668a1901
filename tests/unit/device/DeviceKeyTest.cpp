// Password encryption under the device key, checked against the openssl command line,
// and the two requests that carry encrypted passwords.
#include "PacketTestUtil.h"
#include "device/Base64.h"
#include "device/NDUFields.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
// A key pair made for the test: the public half as the device reports it (Base64 of
// a PKCS#1 RSAPublicKey), the private half in a PEM file for openssl pkeyutl.
struct TestKey
{
    // Stays empty when key generation or DER encoding fails, because the constructor reports no
    // error. Check it before relying on the key.
    std::string publicB64;
    std::string pemPath;
    size_t size = 0;

    explicit TestKey(unsigned bits)
    {
        EVP_PKEY* key = EVP_RSA_gen(bits);
        if (!key)
            return;
        unsigned char* der = NULL;
        // With der NULL on entry, i2d_PublicKey allocates the buffer itself and returns its
        // length, so the caller has to release it with OPENSSL_free.
        int n = i2d_PublicKey(key, &der);
        if (n > 0)
            publicB64 = Base64Encode(der, (unsigned)n);
        OPENSSL_free(der);
        size = (size_t)EVP_PKEY_get_size(key);
        // mkstemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char path[] = "/tmp/bramble-key-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) {
            FILE* f = fdopen(fd, "w");
            PEM_write_PrivateKey(f, key, NULL, NULL, 0, NULL, NULL);
            fclose(f);
            pemPath = path;
        }
        EVP_PKEY_free(key);
    }
    ~TestKey()
    {
        // An empty path means that no key file was made. For the shared key from Key1024 this runs
        // at program exit, so the file outlasts the single tests.
        if (!pemPath.empty())
            unlink(pemPath.c_str());
    }

    // Decrypts a Base64 ciphertext with the openssl command line; false on failure.
    bool Decrypt(const std::string& b64, std::string* plain) const
    {
        // Decoded data is shorter than its Base64 text, so the text length is room enough: 172
        // characters hold 128 bytes.
        std::vector<unsigned char> ct(b64.size());
        unsigned char* buf = ct.data();
        long n = Base64Decode(&buf, wxString(b64));
        char in[] = "/tmp/bramble-ct-XXXXXX";
        int fd = mkstemp(in);
        if (fd < 0 || write(fd, ct.data(), (size_t)n) != n)
            return false;
        close(fd);
        const std::string out = std::string(in) + ".out";
        // The padding mode has to match the one used for encryption. With another mode the command
        // fails and Decrypt returns false.
        const std::string cmd = "openssl pkeyutl -decrypt -inkey " + pemPath + " -pkeyopt rsa_padding_mode:oaep -in " +
                                in + " -out " + out + " 2>/dev/null";
        const int rc = system(cmd.c_str());
        std::ifstream f(out, std::ios::binary);
        // Replaces the caller's string even when the command failed. A missing output file reads
        // as empty, so only the return value tells a failure from an empty result.
        plain->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        unlink(in);
        unlink(out.c_str());
        return rc == 0;
    }
};

// Generates the key on the first call and hands the same one to later callers, which spares each
// test the cost of key generation. It lives until the program ends, so references to it stay valid
// between tests.
const TestKey& Key1024()
{
    static TestKey k(1024);
    return k;
}

// Comes back as bytes 4 to 9 of the request header checked in the FullSettings tests.
const unsigned char kHostMAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
}

TEST(DeviceKeyEncryption, DecryptsToThePasswordAndOneNul)
{
    const TestKey& k = Key1024();
    ASSERT_FALSE(k.publicB64.empty());
    // The empty password must still be encrypted. The last one has a two-byte UTF-8 character, a
    // space and a colon, the character that also separates names from values in the request text.
    const wxString passwords[] = {"abc", "", wxString::FromUTF8("p\xC3\xA4ss w:rd")};
    for (const wxString& pw : passwords) {
        std::string b64;
        ASSERT_EQ(NDU_OK, EncryptWithDeviceKey(k.publicB64, pw, b64));
        // A 1024-bit key gives 128 bytes of ciphertext. 126 of them form 42 groups of three, or
        // 168 characters, and the last two bytes add four more that end in one '='.
        EXPECT_EQ(172u, b64.size());
        EXPECT_EQ('=', b64.back());
        std::string plain;
        ASSERT_TRUE(k.Decrypt(b64, &plain));
        // The plaintext is the UTF-8 form plus a terminating NUL, so "abc" comes back as 4 bytes
        // and the empty password as 1.
        EXPECT_EQ(std::string(pw.utf8_str()) + std::string(1, '\0'), plain);
    }
    // OAEP is randomised: the same password never gives the same value twice.
    std::string a, b;
    EncryptWithDeviceKey(k.publicB64, "same", a);
    EncryptWithDeviceKey(k.publicB64, "same", b);
    EXPECT_NE(a, b);
}

TEST(DeviceKeyEncryption, LongestPasswordThatFitsAndFirstThatDoesNot)
{
    const TestKey& k = Key1024();
    std::string b64;
    // 128-byte modulus: 86 bytes of plaintext, so 85 bytes of password and the NUL.
    ASSERT_EQ(NDU_OK, EncryptWithDeviceKey(k.publicB64, wxString('x', 85), b64));
    std::string plain;
    ASSERT_TRUE(k.Decrypt(b64, &plain));
    EXPECT_EQ(std::string(85, 'x') + std::string(1, '\0'), plain);

    // 86 characters and the NUL need 87 bytes, one too many. b64 still holds the ciphertext from
    // the successful call, so the next check proves that a failure clears the output.
    EXPECT_EQ(NDU_ERR_PASSWORD_TOO_LONG, EncryptWithDeviceKey(k.publicB64, wxString('x', 86), b64));
    EXPECT_TRUE(b64.empty());
    // The limit counts bytes, not characters.
    EXPECT_EQ(NDU_ERR_PASSWORD_TOO_LONG,
              EncryptWithDeviceKey(k.publicB64, wxString::FromUTF8("\xC3\xA4") + wxString('x', 84), b64));
}

TEST(DeviceKeyEncryption, LargerKeyGivesLongerValue)
{
    TestKey k(2048);
    std::string b64;
    ASSERT_EQ(NDU_OK, EncryptWithDeviceKey(k.publicB64, "pw", b64));
    // 256 bytes of ciphertext are 85 full groups, or 340 characters, and one byte left over. That
    // byte takes two characters and two '=' signs, at positions 342 and 343.
    EXPECT_EQ(344u, b64.size());
    EXPECT_EQ("==", b64.substr(342));
}

TEST(DeviceKeyEncryption, UnusableKeysAreRefused)
{
    // An empty text, malformed Base64 and data that is not a complete key all have to end in the
    // same error code.
    const char* keys[] = {"", "QUJD", "!!!!", "MIGJAoGBAL"};
    for (const char* key : keys) {
        // Starts non-empty so that the check below can tell a cleared output from one that was
        // never touched.
        std::string b64 = "untouched";
        EXPECT_EQ(NDU_ERR_NO_DEVICE_KEY, EncryptWithDeviceKey(key, "pw", b64)) << key;
        EXPECT_TRUE(b64.empty());
    }
}

TEST(NetworkSettingsRequest, PPPoEItemsComeFirstWithTheEncryptedPassword)
{
    HostNetConfig host;
    host.SetMAC(kHostMAC);
    NAS nas;
    nas.SetKey(wxString(Key1024().publicB64));
    nas.SetPPPoEEnable(1);
    nas.SetPPPoEUserID("dsl-user");
    nas.SetPPPoEPassword("dsl-secret");
    ConfigNetworkPacket p;
    ASSERT_EQ(NDU_OK, p.Build(&host, &nas));
    // The text of this request starts at byte 56: the 12-byte header and 44 further bytes come
    // before it. The request in the FullSettings tests has its text at byte 60.
    const std::vector<NDUItem> items = NDUSplitItems(SentText(p, 56));
    ASSERT_EQ(8u, items.size());
    EXPECT_EQ(NDUItem("PPPoE_Enable", "1"), items[0]);
    EXPECT_EQ(NDUItem("PPPoE_ID", "dsl-user"), items[1]);
    EXPECT_EQ("PPPoE_PW", items[2].first);
    EXPECT_EQ("DEV_ID", items[3].first);
    EXPECT_EQ(NDUItem("DDNS", "0"), items[7]);
    std::string plain;
    // The encrypted value travels as Base64, whose alphabet has neither TAB nor colon, so
    // splitting the text into items cannot cut it.
    ASSERT_TRUE(Key1024().Decrypt(items[2].second, &plain));
    EXPECT_EQ(std::string("dsl-secret") + '\0', plain);

    // Without a usable key nothing is built.
    nas.SetKey(wxString("QUJD"));
    ConfigNetworkPacket q;
    EXPECT_EQ(NDU_ERR_NO_DEVICE_KEY, q.Build(&host, &nas));
    // Only the 12-byte header is left after the failure, with no half-built body behind it.
    EXPECT_EQ(12, q.GetLength());
}

namespace
{
struct FullSettings : testing::Test
{
    HostNetConfig host;
    // current is the device as it is now and supplies the MAC, the present address and the key.
    // next holds the wanted settings.
    NAS current, next;
    void SetUp() override
    {
        host.SetMAC(kHostMAC);
        const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        const unsigned char mac2[6] = {0x02, 0x00, 0x00, 0x12, 0x34, 0x56};
        current.SetMAC(mac);
        current.SetIP("192.168.1.10");
        current.SetKey(wxString(Key1024().publicB64));
        // Has to come after the setters for current, so that next starts with the same MAC, and
        // before its own setters, which would otherwise be overwritten.
        next = current;
        next.SetKey(wxString("QUJD"));   // the edited copy's key is never used
        next.SetIP("192.168.1.11");
        next.SetMask("255.255.255.0");
        next.SetGateway("192.168.1.1");
        next.SetDNS1("192.168.1.1");
        next.SetHostName("renamed");
        next.SetMAC2(mac2);
        // Set explicitly, because assigning a NAS record copies the second port only when the
        // device number is 2, and here it is still 1.
        next.SetIP2("192.168.1.10");
        next.SetAdminPassword("admin-pw");
        next.SetTimeZone("(GMT-03:30) Newfoundland");
        next.SetTZData("Canada/Newfoundland");
        next.SetTZValue("-0330");
        next.SetCurDate("2024-05-06");
        next.SetCurTime("07:08:09");
    }
};
}

TEST_F(FullSettings, BinaryPartAndTextForBothModelFamilies)
{
    struct
    {
        const char* model;
        // Whether the PPPoE items are expected. The two exact names at the top go without them.
        // Lower case or a trailing space makes a name count as a different model, which gets them.
        bool pppoe;
    } cases[] = {{"RVM-8601", false}, {"QD-HUB4", false}, {"RVM-480", true}, {"rvm-8601", true}, {"QD-HUB4 ", true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.model);
        next.SetModelID(c.model);
        ConfigurationPacket p;
        ASSERT_EQ(NDU_OK, p.Build(&host, &current, &next));
        const Bytes sent = Sent(p);
        // These 48 bytes fill offsets 12 to 59: the current MAC and address first, then the
        // 16-byte name, the new address, mask and gateway, and the DNS servers. The second DNS
        // server was never set and shows as FF FF FF FF.
        const Bytes binary = Cat({Hex("00 11 22 33 44 55"), Hex("C0 A8 01 0A"), Hex("00"), Name("renamed"),
                                  Hex("C0 A8 01 0B FF FF FF 00 C0 A8 01 01 00 C0 A8 01 01 FF FF FF FF")});
        EXPECT_EQ(binary, Bytes(sent.begin() + 12, sent.begin() + 60));
        EXPECT_EQ(Hex("00 42 02 03 02 00 00 00 00 01"), Bytes(sent.begin(), sent.begin() + 10));
        // The big-endian length in bytes 10 and 11 counts the whole datagram, header included.
        EXPECT_EQ(sent.size(), (size_t)((sent[10] << 8) | sent[11]));

        const std::string text = SentText(p, 60);
        const std::string head = "IP_2:167880896\tMAC_2:131072@1193046\tDHCP_2:0\tMask_2:4294967295\t"
                                 "Gateway_2:4294967295\tDeviceNum:1\tWebGUIPort:80\tDualPortMode:0\t";
        ASSERT_EQ(head, text.substr(0, head.size()));
        const std::string tail = "\tTZCITY:(GMT-03:30) Newfoundland\tTZDATA:Canada/Newfoundland\tTZVALUE:-0330\t"
                                 "CURDATE:2024-05-06\tCURTIME:07:08:09\tVOL_FSTYPE:\tVOL_RAIDTYPE:\tVOL_DISK:\tPASS:";
        const size_t tailAt = text.find("\tTZCITY:");
        ASSERT_NE(std::string::npos, tailAt);
        EXPECT_EQ(tail, text.substr(tailAt, tail.size()));
        const std::string pass = text.substr(tailAt + tail.size());
        EXPECT_EQ(172u, pass.size());   // the last bytes of the datagram
        std::string plain;
        ASSERT_TRUE(Key1024().Decrypt(pass, &plain));
        EXPECT_EQ(std::string("admin-pw") + '\0', plain);

        // What lies between the TAB that ends the head and the TAB that opens the tail. It is
        // empty for models without PPPoE, which leaves those two TABs side by side.
        const std::string middle = text.substr(head.size(), tailAt - head.size());
        if (!c.pppoe) {
            EXPECT_EQ("", middle);
            EXPECT_NE(std::string::npos, text.find("DualPortMode:0\t\tTZCITY:"));   // two TABs
        } else {
            // PPPoE off with an empty password still sends the encrypted NUL.
            const std::vector<NDUItem> items = NDUSplitItems(middle);
            // middle ends in a TAB, yet the split gives three items and no empty fourth one.
            ASSERT_EQ(3u, items.size());
            EXPECT_EQ(NDUItem("PPPoE_Enable", "0"), items[0]);
            EXPECT_EQ(NDUItem("PPPoE_ID", ""), items[1]);
            EXPECT_EQ("PPPoE_PW", items[2].first);
            ASSERT_TRUE(Key1024().Decrypt(items[2].second, &plain));
            EXPECT_EQ(std::string(1, '\0'), plain);
            EXPECT_EQ('\t', middle.back());   // with the TAB that opens the time group: two
            EXPECT_EQ(0u, middle.find("PPPoE_Enable:"));
        }
    }
}

TEST_F(FullSettings, RefusedWithoutAUsableKeyOrWithAnOverlongPassword)
{
    // The key in next is set but unusable, so this also shows that Build does not fall back to it.
    // GetFailedKey names the item that could not be encrypted.
    current.SetKey(wxString());
    ConfigurationPacket p;
    EXPECT_EQ(NDU_ERR_NO_DEVICE_KEY, p.Build(&host, &current, &next));
    EXPECT_EQ("PASS", p.GetFailedKey());

    current.SetKey(wxString(Key1024().publicB64));
    next.SetModelID("RVM-480");
    // 90 bytes and the NUL exceed the 86 that fit, while the admin password is short enough. The
    // error can therefore only come from the PPPoE item.
    next.SetPPPoEPassword(wxString('p', 90));
    ConfigurationPacket q;
    EXPECT_EQ(NDU_ERR_PASSWORD_TOO_LONG, q.Build(&host, &current, &next));
    EXPECT_EQ("PPPoE_PW", q.GetFailedKey());
    EXPECT_EQ(12, q.GetLength());
}

TEST_F(FullSettings, DeviceSideReadsTheRequestBack)
{
    // This model's request carries the PPPoE items. Without them the user ID checked below would
    // not be sent.
    next.SetModelID("RVM-480");
    next.SetDeviceNum(2);
    next.SetPPPoEUserID("dsl");
    ConfigurationPacket p;
    ASSERT_EQ(NDU_OK, p.Build(&host, &current, &next));
    const Bytes sent = Sent(p);
    NAS cur, nxt;
    ConfigurationPacket dev;
    // Capturing has to start before Parse, or its output would escape the check.
    testing::internal::CaptureStdout();
    ASSERT_EQ(NDU_OK, dev.Parse(sent.data(), sent.size(), &cur, &nxt));
    // The password, even encrypted, is not written out.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("192.168.1.10", cur.GetIP());
    // The sender's current MAC also lands in the new settings, so both records describe the same
    // device.
    EXPECT_EQ("00:11:22:33:44:55", nxt.GetMACText());
    EXPECT_EQ("192.168.1.11", nxt.GetIP());
    EXPECT_EQ("renamed", nxt.GetHostName());
    EXPECT_EQ("dsl", nxt.GetPPPoEUserID());
    EXPECT_EQ(2, nxt.GetDeviceNum());
    EXPECT_EQ("02:00:00:12:34:56", nxt.GetMAC2Text());
    // Parse stores the password as the 172 characters of ciphertext and does not decrypt it.
    EXPECT_EQ(172u, nxt.GetAdminPassword().length());
    // The device reads the second port big-endian, so the address number comes back reversed.
    EXPECT_EQ("10.1.168.192", nxt.GetIP2());
}
