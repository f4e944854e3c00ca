// A FIFO for tests that code never waits on one. If the code under test
// blocks opening the FIFO for reading, the watchdog opens the other end after
// a few seconds, which lets that open return, and records that it had to: a
// fault fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::test {

class FifoWatchdog {
public:
    FifoWatchdog(const std::string& path, std::chrono::seconds patience) {
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + path);
        watch = std::thread([this, path, patience] {
            std::unique_lock<std::mutex> lock(mutex);
            if (woken.wait_for(lock, patience, [this] { return stopped; })) return;
            // Succeeds only while a reader has the FIFO open, i.e. is stuck in it.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                rescued = true;
                ::close(fd);
            }
        });
    }
    ~FifoWatchdog() { stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Ends the watch; true if the watchdog had to free a reader.
    bool stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        woken.notify_all();
        if (watch.joinable()) watch.join();
        return rescued;
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    bool rescued = false;
    std::thread watch;
};

}  // namespace velmora::test
