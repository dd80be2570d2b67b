#include "client/LocalTime.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// The tests run with TZ=UTC.
TEST(LocalTime, RendersEachPatternWithZeroPaddedFields) {
    const auto when = std::chrono::system_clock::from_time_t(1524229387); // 2018-04-20 13:03:07 UTC
    EXPECT_EQ(logStamp(when), "2018.04.20 13:03:07");
    EXPECT_EQ(signTime(when), "2018-04-20 13:03:07");
    EXPECT_EQ(dayStamp(when), "20180420");
}

} // namespace
} // namespace tovra
