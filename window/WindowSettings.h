#pragma once

#include "client/LocalTime.h"
#include "client/uJSONRequester.h"
#include "window/Probes.h"
#include "window/ScenarioRecord.h"

#include <filesystem>
#include <functional>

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
    // Asked before each scenario of a run and while an exchange waits: true stops the run before its next
    // scenario and abandons the exchange under way, whose scenario is then neither judged nor finished (an
    // interrupted console run). Empty for a window that is never stopped.
    std::function<bool()> stopRequested;
    // Whether each row keeps its last run's diagnosis, for the diagnosis dialog (ShowDiagnosis, lastDiagnosis).
    // A front end that shows none (the console runner) keeps none, so that a run of thousands of scenarios holds
    // no exchange that nothing shows; the observer is still given each one.
    bool keepDiagnoses = true;
};

} // namespace tovra
