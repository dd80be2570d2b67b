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

// Rendered once a second: readings within the second the stamps stand for keep them; any other second, later or
// earlier (a clock set back), renders them anew, across midnight too.
TEST(SecondStamps, RendersAnewOnlyForAnotherSecond) {
    using std::chrono::milliseconds;
    const auto midnight = std::chrono::system_clock::from_time_t(1524268800); // 2018-04-21 00:00:00 UTC
    struct Reading {
        std::chrono::system_clock::time_point when;
        bool renders;
        const char* log;
        const char* day;
    };
    const Reading readings[] = {
        {midnight - milliseconds(900), true, "2018.04.20 23:59:59", "20180420"},
        {midnight - milliseconds(1), false, "2018.04.20 23:59:59", "20180420"},
        {midnight, true, "2018.04.21 00:00:00", "20180421"},
        {midnight + milliseconds(999), false, "2018.04.21 00:00:00", "20180421"},
        {midnight - milliseconds(500), true, "2018.04.20 23:59:59", "20180420"},
        {midnight + milliseconds(1000), true, "2018.04.21 00:00:01", "20180421"},
    };
    SecondStamps stamps;
    for (const Reading& reading : readings) {
        EXPECT_EQ(stamps.render(reading.when), reading.renders) << reading.log;
        EXPECT_EQ(stamps.log(), reading.log);
        EXPECT_EQ(stamps.day(), reading.day);
        EXPECT_EQ(stamps.log(), logStamp(reading.when));
    }
}

} // namespace
} // namespace tovra
