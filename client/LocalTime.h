#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace tovra {

// The source of "now" for every time stamp the program writes. Passed in wherever a time is read, so that tests
// can move through days and seconds at will.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// The system's own clock.
Clock systemClock();

// Local-time renderings used across the program, all with zero-padded fields and a 24-hour clock:
// "yyyy.mm.dd hh:mm:ss" for log entries,
std::string logStamp(std::chrono::system_clock::time_point when);
// "yyyy-mm-dd hh:mm:ss" for the sign time of a payment call,
std::string signTime(std::chrono::system_clock::time_point when);
// "yyyymmdd" for the name of a day's request log.
std::string dayStamp(std::chrono::system_clock::time_point when);

// The log stamp and the day stamp of a clock reading, kept for the second it stands for: the entries of a log come
// in runs within one second, and each second's local time is looked up and rendered once.
class SecondStamps {
public:
    // Makes the stamps stand for `when`. True when they were rendered anew (the first reading, or another second
    // than the one kept). Throws std::runtime_error when the local time cannot be read; the kept stamps then stay.
    bool render(std::chrono::system_clock::time_point when);

    // "yyyy.mm.dd hh:mm:ss" and "yyyymmdd" of the last reading rendered.
    const std::string& log() const { return fLog; }
    const std::string& day() const { return fDay; }

private:
    std::optional<std::time_t> fSecond;
    std::string fLog;
    std::string fDay;
};

} // namespace tovra
