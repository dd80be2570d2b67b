#include "client/uJSONRequester.h"
#include "tests/support/RequesterProbe.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>

namespace tovra::test {
namespace {

using std::chrono::system_clock;

// A clock that hands out the given instants in turn and then keeps the last one.
Clock scripted(std::deque<std::time_t> instants) {
    auto remaining = std::make_shared<std::deque<std::time_t>>(std::move(instants));
    return [remaining] {
        const std::time_t now = remaining->front();
        if (remaining->size() > 1) {
            remaining->pop_front();
        }
        return system_clock::from_time_t(now);
    };
}

constexpr std::time_t kApril20 = 1524229387;             // 2018-04-20 13:03:07 UTC
constexpr std::time_t kLastSecondOfApril20 = 1524268799; // 2018-04-20 23:59:59 UTC
constexpr std::time_t kMidnightApril21 = 1524268800;     // 2018-04-21 00:00:00 UTC

class RequestLog : public testing::Test {
protected:
    std::unique_ptr<TTovraRequester> make(std::deque<std::time_t> instants,
                                          std::filesystem::path directory = {}) const {
        RequesterSettings settings;
        settings.logDirectory = directory.empty() ? dir.path() : directory;
        settings.clock = scripted(std::move(instants));
        return std::make_unique<TTovraRequester>(std::move(settings));
    }
    std::string file(const char* name) const { return TempDir::read(dir.path() / name); }

    TempDir dir;
};

TEST_F(RequestLog, EntryIsStampBarTextAndCrLfInTheDaysFile) {
    const auto requester = make({kApril20});

    RequesterProbe::writeLog(*requester, "first");
    RequesterProbe::writeLog(*requester, "two\r\nlines");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|first\r\n2018.04.20 13:03:07|two\r\nlines\r\n");
}

TEST_F(RequestLog, TextIsWrittenAsUtf8) {
    const auto requester = make({kApril20});

    RequesterProbe::writeLog(*requester, "Доступ запрещен");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|\xD0\x94\xD0\xBE\xD1\x81\xD1\x82\xD1\x83\xD0\xBF "
                                    "\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x80\xD0\xB5\xD1\x89\xD0\xB5\xD0\xBD\r\n");
}

TEST_F(RequestLog, EachDayHasItsOwnFile) {
    // Every entry reads the clock twice: once for its stamp, once for the file's day.
    const auto requester = make({kApril20, kApril20, kMidnightApril21});

    RequesterProbe::writeLog(*requester, "day one");
    RequesterProbe::writeLog(*requester, "day two");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|day one\r\n");
    EXPECT_EQ(file("20180421.log"), "2018.04.21 00:00:00|day two\r\n");
}

TEST_F(RequestLog, EntryAtMidnightMayCarryTheOldDaysStampInTheNewFile) {
    const auto requester = make({kLastSecondOfApril20, kMidnightApril21});

    RequesterProbe::writeLog(*requester, "midnight");

    EXPECT_EQ(file("20180421.log"), "2018.04.20 23:59:59|midnight\r\n");
}

TEST_F(RequestLog, ExistingFileIsAppendedToNeverReplaced) {
    dir.write("20180420.log", "2018.04.20 08:00:00|earlier run\r\n");
    const auto requester = make({kApril20});

    RequesterProbe::writeLog(*requester, "now");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 08:00:00|earlier run\r\n2018.04.20 13:03:07|now\r\n");
}

TEST_F(RequestLog, FileIsClosedBetweenEntries) {
    const auto requester = make({kApril20});
    RequesterProbe::writeLog(*requester, "one");
    // Another process may rotate or remove the file between entries; the next entry starts a new one.
    std::filesystem::remove(dir.path() / "20180420.log");

    RequesterProbe::writeLog(*requester, "two");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|two\r\n");
}

TEST_F(RequestLog, UnwritableLogLosesTheEntryQuietly) {
    const auto notADirectory = dir.write("plain-file", "x");
    const auto requester = make({kApril20}, notADirectory);

    EXPECT_NO_THROW(RequesterProbe::writeLog(*requester, "lost"));
    TRequestOptions options;
    options.RORequestType = "GET";
    options.ROAction = 2;
    const TTovraJsonResponse response = RequesterProbe::execute(*requester, options);
    EXPECT_EQ(response.body, "Response Exception: The request has no address");
    EXPECT_EQ(TempDir::read(notADirectory), "x");
}

TEST_F(RequestLog, FailingClockLosesTheEntryButNotTheExchange) {
    RequesterSettings settings;
    settings.logDirectory = dir.path();
    settings.clock = []() -> system_clock::time_point { throw std::runtime_error("no clock"); };
    TTovraRequester requester(std::move(settings));
    TRequestOptions options;
    options.RORequestType = "GET";
    options.ROAction = 2;

    const TTovraJsonResponse response = RequesterProbe::execute(requester, options);

    EXPECT_EQ(response.body, "Response Exception: The request has no address");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace tovra::test
