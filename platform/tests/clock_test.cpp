#include "implementations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumora::platform::testing {
namespace {

template <typename Impl>
class SteadyClockTest : public ::testing::Test {};

TYPED_TEST_SUITE(SteadyClockTest, Implementations, ImplementationNames);

TYPED_TEST(SteadyClockTest, NeverGoesBackwards) {
    std::int64_t previous = TypeParam::steady_now_nanoseconds();
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t now = TypeParam::steady_now_nanoseconds();
        ASSERT_GE(now, previous) << "read " << i;
        previous = now;
    }
}

// Only the direction is asserted: the clock has moved after a sleep, by however much.
TYPED_TEST(SteadyClockTest, AdvancesAcrossASleep) {
    const std::int64_t before = TypeParam::steady_now_nanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(TypeParam::steady_now_nanoseconds(), before);
}

}  // namespace
}  // namespace lumora::platform::testing
