#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovra::test {

// Holds a server's handler until the test lets it go, so that a peer can stay silent past a client's time limit
// and still never keep the test waiting at shutdown: the wait gives up on its own after the given time.
class Gate {
public:
    void wait(std::chrono::milliseconds atMost = std::chrono::seconds(30)) {
        std::unique_lock lock(fMutex);
        fOpened.wait_for(lock, atMost, [this] { return fOpen; });
    }
    void open() {
        {
            const std::lock_guard lock(fMutex);
            fOpen = true;
        }
        fOpened.notify_all();
    }

private:
    std::mutex fMutex;
    std::condition_variable fOpened;
    bool fOpen = false;
};

} // namespace tovra::test
