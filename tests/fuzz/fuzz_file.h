// The fuzz input as a file for code that reads files by name: a memory file
// (memfd) reached through /proc/self/fd, which is a regular file to stat and
// open and never touches a disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace velmora::fuzz {

class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : fd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (fd < 0) std::abort();
        for (size_t done = 0; done < size;) {
            const ssize_t wrote = ::write(fd, data + done, size - done);
            if (wrote <= 0) std::abort();
            done += size_t(wrote);
        }
        name = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() { ::close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& path() const { return name; }

private:
    int fd;
    std::string name;
};

}  // namespace velmora::fuzz
