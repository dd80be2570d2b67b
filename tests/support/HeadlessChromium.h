#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovra::test {

// What Debian's Chromium made of a page it opened headless, as a person's browser would have it.
struct ChromiumRun {
    int exitCode = -1;
    std::string dom;                   // the document after its scripts ran (--dump-dom)
    std::vector<std::string> console;  // every message of the page's console: its own, errors, refused loads
    std::vector<std::string> requests; // every address the page asked the network for (from the net log)
};

// How to open a page.
struct ChromiumOptions {
    std::filesystem::path screenshot; // where to save a PNG of the window; none when empty
    int width = 1280;
    int height = 900;
    bool fileAccessFromFiles = false; // lets a page read another local page it frames (for measuring)
};

// Why Chromium cannot run here, or none when it can: it is not installed, or it fails to open a plain page.
// Tests skip with this message; once Chromium runs, whatever it does with the page under test counts.
std::optional<std::string> chromiumUnavailable();

// Opens the page (a local file) in headless Chromium with a fresh profile in scratch, nothing of the network
// reachable (every host name resolves to nothing, so a stray load cannot leave the machine but still shows in the
// net log), and waits for it to end. Throws std::runtime_error when it cannot be started.
ChromiumRun openInChromium(const std::filesystem::path& page, const std::filesystem::path& scratch,
                           const ChromiumOptions& options = {});

} // namespace tovra::test
