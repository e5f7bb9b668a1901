// The time limit of a blocking call (the secret store's calls run this way): a call that
// ignores its cancel, as an unlock prompt nobody answers does, must not hold the caller
// past the limit, and what it returns late must go nowhere.
#include "platform/TimeLimitedCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace
{
// Opens when the test says so; a call blocked on it ignores every cancel.
struct Gate
{
    std::promise<void> open;
    std::shared_future<void> opened{open.get_future().share()};
};

// Signals when the last copy of it goes: the call and what it owns are gone.
struct Goodbye
{
    explicit Goodbye(std::shared_ptr<std::promise<void>> gone) : m_gone(std::move(gone)) {}
    ~Goodbye() { m_gone->set_value(); }
    std::shared_ptr<std::promise<void>> m_gone;
};
}

TEST(TimeLimitedCall, ACallThatIgnoresItsCancelIsLeftBehindAtTheLimit)
{
    auto gate = std::make_shared<Gate>();
    auto gone = std::make_shared<std::promise<void>>();
    std::future<void> callGone = gone->get_future();
    auto goodbye = std::make_shared<Goodbye>(gone);
    std::atomic<int> cancels(0);

    std::string out = "untouched";
    const bool inTime = RunWithTimeLimit<std::string>(
        [gate, goodbye]() {
            gate->opened.wait();
            return std::string("late");
        },
        std::chrono::milliseconds(50), [&] { ++cancels; }, &out);
    goodbye.reset();

    // Back while the call still waits at its gate.
    EXPECT_FALSE(inTime);
    EXPECT_EQ(cancels.load(), 1);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(callGone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // The call finishes on its own; its result reaches nobody.
    gate->open.set_value();
    ASSERT_EQ(callGone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(out, "untouched");
}

TEST(TimeLimitedCall, ACallWithinTheLimitGivesItsResult)
{
    int cancels = 0;
    struct Case
    {
        const char* name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"at once", [] { return 7; }, 7},
        {"after a wait on another thread", [] { return std::async(std::launch::async, [] { return 11; }).get(); }, 11},
    };
    for (const Case& c : cases) {
        int out = -1;
        EXPECT_TRUE(RunWithTimeLimit<int>(
            c.call, std::chrono::seconds(30), [&] { ++cancels; }, &out))
            << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    EXPECT_EQ(cancels, 0);
}
