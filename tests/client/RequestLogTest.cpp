#include "client/RequestLog.h"
#include "client/uJSONRequester.h"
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
    std::unique_ptr<tovra::RequestLog> make(std::deque<std::time_t> instants,
                                            std::filesystem::path directory = {}) const {
        return std::make_unique<tovra::RequestLog>(directory.empty() ? dir.path() : directory,
                                                   scripted(std::move(instants)));
    }
    std::string file(const char* name) const { return TempDir::read(dir.path() / name); }

    TempDir dir;
};

TEST_F(RequestLog, EntryIsStampBarTextAndCrLfInTheDaysFile) {
    const auto log = make({kApril20});

    log->write("first");
    log->write("two\r\nlines");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|first\r\n2018.04.20 13:03:07|two\r\nlines\r\n");
}

TEST_F(RequestLog, TextIsWrittenAsUtf8) {
    const auto log = make({kApril20});

    log->write("Доступ запрещен");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|\xD0\x94\xD0\xBE\xD1\x81\xD1\x82\xD1\x83\xD0\xBF "
                                    "\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x80\xD0\xB5\xD1\x89\xD0\xB5\xD0\xBD\r\n");
}

TEST_F(RequestLog, EachDayHasItsOwnFile) {
    const auto log = make({kApril20, kMidnightApril21});

    log->write("day one");
    log->write("day two");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|day one\r\n");
    EXPECT_EQ(file("20180421.log"), "2018.04.21 00:00:00|day two\r\n");
}

// One reading of the clock an entry: the stamp and the file's day agree however close to midnight the entry is.
TEST_F(RequestLog, EntriesOnEitherSideOfMidnightLandInTheDayTheirStampNames) {
    const auto log = make({kLastSecondOfApril20, kMidnightApril21});

    log->write("before");
    log->write("after");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 23:59:59|before\r\n");
    EXPECT_EQ(file("20180421.log"), "2018.04.21 00:00:00|after\r\n");
}

TEST_F(RequestLog, ExistingFileIsAppendedToNeverReplaced) {
    dir.write("20180420.log", "2018.04.20 08:00:00|earlier run\r\n");
    const auto log = make({kApril20});

    log->write("now");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 08:00:00|earlier run\r\n2018.04.20 13:03:07|now\r\n");
}

TEST_F(RequestLog, FileIsClosedBetweenEntries) {
    const auto log = make({kApril20});
    log->write("one");
    // Another process may rotate or remove the file between entries; the next entry starts a new one.
    std::filesystem::remove(dir.path() / "20180420.log");

    log->write("two");

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|two\r\n");
}

TEST_F(RequestLog, FileMovedAwayKeepsItsEntriesAndTheNextEntryStartsANewOne) {
    const auto log = make({kApril20});
    log->write("one");
    std::filesystem::rename(dir.path() / "20180420.log", dir.path() / "archived.log");

    log->write("two");

    EXPECT_EQ(file("archived.log"), "2018.04.20 13:03:07|one\r\n");
    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|two\r\n");
}

TEST_F(RequestLog, StampAndFileFollowTheClockWhicheverWayItMoves) {
    // A second later, a step back (the clock set right), over midnight and back again.
    const auto log = make({kApril20, kApril20 + 1, kApril20, kMidnightApril21, kApril20});

    for (const char* text : {"a", "b", "c", "d", "e"}) {
        log->write(text);
    }

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|a\r\n2018.04.20 13:03:08|b\r\n"
                                    "2018.04.20 13:03:07|c\r\n2018.04.20 13:03:07|e\r\n");
    EXPECT_EQ(file("20180421.log"), "2018.04.21 00:00:00|d\r\n");
}

TEST_F(RequestLog, TextGivenInPiecesIsOneEntry) {
    const auto log = make({kApril20});

    log->write({"Response: ", "", "HTTP/1.1 302 Found", "\r\n", "body"});

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|Response: HTTP/1.1 302 Found\r\nbody\r\n");
}

TEST_F(RequestLog, LargeEntryIsWrittenWhole) {
    const auto log = make({kApril20});
    std::string text(5u * 1024u * 1024u, 'x');
    text[text.size() / 2] = 'y';

    log->write({"Response: ", text});

    EXPECT_EQ(file("20180420.log"), "2018.04.20 13:03:07|Response: " + text + "\r\n");
}

TEST_F(RequestLog, UnwritableLogLosesTheEntryQuietly) {
    const auto notADirectory = dir.write("plain-file", "x");
    const auto log = make({kApril20}, notADirectory);

    EXPECT_NO_THROW(log->write("lost"));
    RequesterSettings settings;
    settings.logDirectory = notADirectory;
    TTovraRequester requester(std::move(settings));
    // Action 0 with no Prepare address: the exchange fails before anything is sent, and is reported all the same.
    TTovraAPIParams params;
    params.action = "0";
    EXPECT_EQ(requester.GetRequest(params).json, "");
    EXPECT_EQ(requester.LastMessage(), "The request has no address");
    EXPECT_EQ(TempDir::read(notADirectory), "x");
}

TEST_F(RequestLog, FailingClockLosesTheEntryButNotTheExchange) {
    tovra::RequestLog log(dir.path(), []() -> system_clock::time_point { throw std::runtime_error("no clock"); });
    EXPECT_NO_THROW(log.write("lost"));

    RequesterSettings settings;
    settings.logDirectory = dir.path();
    settings.clock = []() -> system_clock::time_point { throw std::runtime_error("no clock"); };
    TTovraRequester requester(std::move(settings));
    TTovraAPIParams params;
    params.action = "0";
    requester.GetRequest(params);

    EXPECT_EQ(requester.LastMessage(), "The request has no address");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace tovra::test
