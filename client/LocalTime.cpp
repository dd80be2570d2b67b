#include "client/LocalTime.h"

#include <ctime>
#include <stdexcept>

namespace tovra {
namespace {

std::tm localParts(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        throw std::runtime_error("The local time could not be read");
    }
    return local;
}

} // namespace

Clock systemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

// The patterns stay literal at each call so that the compiler checks them.
std::string logStamp(std::chrono::system_clock::time_point when) {
    const std::tm local = localParts(when);
    char text[32];
    return {text, std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", &local)};
}

std::string signTime(std::chrono::system_clock::time_point when) {
    const std::tm local = localParts(when);
    char text[32];
    return {text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local)};
}

std::string dayStamp(std::chrono::system_clock::time_point when) {
    const std::tm local = localParts(when);
    char text[16];
    return {text, std::strftime(text, sizeof text, "%Y%m%d", &local)};
}

} // namespace tovra

namespace tovra {

bool SecondStamps::render(std::chrono::system_clock::time_point when) {
    const std::time_t second = std::chrono::system_clock::to_time_t(when);
    if (fSecond == second) {
        return false;
    }
    const std::tm local = localParts(when);
    char log[32];
    char day[16];
    const std::size_t logSize = std::strftime(log, sizeof log, "%Y.%m.%d %H:%M:%S", &local);
    const std::size_t daySize = std::strftime(day, sizeof day, "%Y%m%d", &local);
    fLog.assign(log, logSize);
    fDay.assign(day, daySize);
    fSecond = second;
    return true;
}

} // namespace tovra
