#pragma once

#include "client/LocalTime.h"
#include "client/uJSONRequester.h"
#include "window/Probes.h"
#include "window/ScenarioRecord.h"

#include <filesystem>

namespace tovra {

// Everything the window takes from outside. The defaults are what the program runs with.
struct WindowSettings {
    // The running program's file; empty to ask the system (/proc/self/exe). Its folder holds "public.pem" and
    // its version information is shown in the status bar.
    std::filesystem::path programPath;
    // The public key file; empty for "public.pem" in the program's folder.
    std::filesystem::path publicKeyPath;
    RequesterSettings requester;
    Clock clock = systemClock();
    // Told of every scenario's run; not owned, and must outlive the window. May be null.
    ScenarioObserver* observer = nullptr;
    // Which probes "run the probes" runs, and with what.
    ProbeSettings probes;
};

} // namespace tovra
