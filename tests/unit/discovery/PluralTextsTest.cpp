// A text with a count takes the form the catalogue gives for that count: Russian
// has three ("2 узла", "5 узлов", "21 узел"), German two, Chinese one.
#include "discovery/DeviceClaims.h"
#include "tests/support/Catalogue.h"

#include <gtest/gtest.h>

#include <string>

// Builds a claim for each row's count, renders it with DeviceClaimText while that row's catalogue
// object is alive, and compares only how the text starts, so the wording after the counted noun
// can change freely.
TEST(PluralTexts, ClaimTextsTakeTheCataloguesFormForTheirCount)
{
    const struct
    {
        const char* code;
        size_t senders;
        // Part of senders, not added to it, so it must not exceed senders or the unsigned
        // subtraction below wraps.
        size_t unlisted;
        const char* starts;
    } cases[] = {
        {"ru", 2, 0,
         "2 \xD1\x83\xD0\xB7\xD0\xBB\xD0\xB0 \xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB0\xD1\x8E\xD1\x82 "},
        {"ru", 5, 0,
         "5 \xD1\x83\xD0\xB7\xD0\xBB\xD0\xBE\xD0\xB2 "
         "\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB0\xD1\x8E\xD1\x82 "},
        {"ru", 21, 13,
         "21 \xD1\x83\xD0\xB7\xD0\xB5\xD0\xBB \xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB0\xD0\xB5\xD1\x82 "},
        {"ru", 12, 4,
         "12 \xD1\x83\xD0\xB7\xD0\xBB\xD0\xBE\xD0\xB2 "
         "\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB0\xD1\x8E\xD1\x82 "},
        {"de", 2, 0, "2 Rechner antworten "},
        {"zh_TW", 3, 0, "3 \xE5\x8F\xB0\xE4\xB8\xBB\xE6\xA9\x9F"},
        {"", 2, 0, "2 hosts answer as the device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.senders));
        TestCatalogue catalogue(BRAMBLE_TEST_BUNDLE_DIR, c.code);
        if (*c.code && !catalogue.Loaded())
            GTEST_SKIP() << "no catalogues in this build";
        DeviceClaim claim;
        claim.mac = "02:b7:00:00:00:41";
        // The row 21, 13 lists 8 addresses, .10 to .17; the text must still open with 21 and its
        // singular noun, which neither 8 nor 13 would take in Russian.
        for (size_t i = 0; i < c.senders - c.unlisted; ++i)
            claim.addresses.push_back(wxString::Format("192.0.2.%zu", 10 + i));
        claim.unlisted = c.unlisted;
        // The expected starts are spelled as UTF-8 bytes, so the text is converted to UTF-8 before
        // comparing.
        const std::string text(DeviceClaimText(claim).utf8_str());
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text;
    }
}
