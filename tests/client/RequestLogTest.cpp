#include "client/RequestLog.h"
#include "client/uJSONRequester.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(RequestLog, UnwritableLogLosesTheEntryWithoutThrowing) {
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

// A lost entry is never lost in silence: the owner is told of each, with the day's file and the system's reason.
TEST_F(RequestLog, EveryLostEntryIsToldWithItsFileAndReason) {
    const auto notADirectory = dir.write("plain-file", "x");
    std::vector<RequestLogFailure> told;
    tovra::RequestLog log(notADirectory, scripted({kApril20}),
                          [&told](const RequestLogFailure& failure) { told.push_back(failure); });
    log.write("one");
    log.write("two");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].file, (notADirectory / "20180420.log").string());
    EXPECT_EQ(told[0].reason, "Not a directory");
    EXPECT_EQ(log.lostEntries(), 2u);

    // A clock that fails loses the entry too, and says so; a handler that throws changes nothing.
    tovra::RequestLog clockless(
        dir.path(), []() -> system_clock::time_point { throw std::runtime_error("no clock"); },
        [](const RequestLogFailure& failure) { throw std::runtime_error(failure.reason); });
    EXPECT_NO_THROW(clockless.write("lost"));
    EXPECT_EQ(clockless.lostEntries(), 1u);
}

TEST_F(RequestLog, TheRequesterHandsLostEntriesToItsOwner) {
    std::vector<RequestLogFailure> told;
    RequesterSettings settings;
    settings.logDirectory = dir.path() / "missing";
    settings.onLogFailure = [&told](const RequestLogFailure& failure) { told.push_back(failure); };
    TTovraRequester requester(std::move(settings));
    TTovraAPIParams params;
    params.action = "0";
    requester.GetRequest(params);
    // The request and the failure of the exchange: two entries, both lost.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].reason, "No such file or directory");
}

// A write the disk refuses midway (here the file size limit, as a full disk would) is told as well. In a child
// process, whose limit cannot touch the test's own files.
TEST_F(RequestLog, AnEntryCutShortByAFullDiskIsTold) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason;
        tovra::RequestLog log(dir.path(), scripted({kApril20}),
                              [&reason](const RequestLogFailure& failure) { reason = failure.reason; });
        log.write("fits");
        const bool firstKept = log.lostEntries() == 0;
        log.write(std::string(5000, 'x'));
        _exit(firstKept && log.lostEntries() == 1 && reason == "File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RequestLogFolder, IsRefusedWhenNoFileCanBeWrittenThere) {
    TempDir dir;
    const auto file = dir.write("plain-file", "x");
    using ::testing::HasSubstr;
    using ::testing::Optional;
    EXPECT_THAT(requestLogFolderProblem(dir.path() / "missing"), Optional(HasSubstr("no folder")));
    EXPECT_THAT(requestLogFolderProblem(file), Optional(HasSubstr("is not a folder")));
    EXPECT_THAT(requestLogFolderProblem("/proc"), Optional(HasSubstr("no file can be written in /proc")));
    EXPECT_EQ(requestLogFolderProblem(dir.path()), std::nullopt);
    // The check leaves nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

} // namespace
} // namespace tovra::test
