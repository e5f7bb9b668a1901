// The drive-mapping page's share list and the drive connections after a successful apply.
#include "wizard/DriveMappingLogic.h"

#include <gtest/gtest.h>

namespace
{
// The position of a flag decides the place of its name: flags 1 and 3 give "public,music", with a
// comma between names and nothing at the ends. With no flag set the result is an empty string, not
// a placeholder.
TEST(DriveMapping, TickedSharesJoinInTheFixedOrder)
{
    const struct
    {
        bool ticked[WIZ_SHARE_COUNT];
        const char* joined;
    } cases[] = {
        {{false, false, false, false, false}, ""},
        {{false, false, false, false, true}, "video"},
        {{true, false, false, false, false}, "admin"},
        {{false, true, false, true, false}, "public,music"},
        {{true, false, true, false, true}, "admin,photo,video"},
        {{true, true, true, true, true}, "admin,public,photo,music,video"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.joined, JoinSelectedShares(c.ticked));
}

TEST(DriveMapping, OneShareOrNoneGetsZAndSeveralGetNothing)
{
    const struct
    {
        // An empty list still yields one connection, to the server root with its trailing
        // backslash. A lone "," names no share, yet it counts as several and yields no connection,
        // so the comma itself decides.
        const char* shares;
        const char* remote;   // the one connection's remote path; null: no connection
    } cases[] = {
        {"", "\\\\192.0.2.20\\"},
        {"photo", "\\\\192.0.2.20\\photo"},
        {"Photo", "\\\\192.0.2.20\\photo"},   // a translated name with capitals is lower-cased
        {"VIDEO", "\\\\192.0.2.20\\video"},
        {"public,music", nullptr},
        {"admin,public,photo,music,video", nullptr},
        {",", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shares);
        std::vector<DriveConnection> plan = PlanDriveMapping("192.0.2.20", c.shares);
        if (!c.remote) {
            EXPECT_TRUE(plan.empty());
            continue;
        }
        // A fatal check, because reading plan[0] from an empty vector would be undefined.
        ASSERT_EQ(1u, plan.size());
        EXPECT_EQ("Z:", plan[0].localName);
        EXPECT_EQ(c.remote, plan[0].remotePath);
    }
}
}
