#pragma once

#include <chrono>
#include <functional>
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

} // namespace tovra
