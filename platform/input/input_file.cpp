// Regular files only, opened with O_NONBLOCK so that open() itself cannot wait
// for a FIFO's writer; the flag is dropped again once the file is known to be
// regular, where it has no effect on reads anyway. Windows (the Windows
// build) has neither FIFOs that block open() nor sockets in the file system,
// nor fcntl: there the file is opened in binary mode and checked the same way.
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {
namespace {

#ifdef _WIN32
constexpr int openFlags = O_RDONLY | O_BINARY;
#else
constexpr int openFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

// Empty for a regular file; otherwise what the file is.
std::string kindFault(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "it is a directory, not a regular file";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
#ifdef S_ISSOCK
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
#endif
    return "it is not a regular file";
}

std::string sizeText(size_t bytes) {
    constexpr size_t mebibyte = size_t{1} << 20;
    if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

int openInputFile(const std::string& path, std::string& fault) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        fault = std::strerror(errno);
        return -1;
    }
    fault = kindFault(status.st_mode);
    if (!fault.empty()) return -1;

    const int fd = ::open(path.c_str(), openFlags);
    if (fd < 0) {
        fault = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &status) != 0) {
        fault = std::strerror(errno);
    } else {
        fault = kindFault(status.st_mode);
    }
#ifndef _WIN32
    if (fault.empty() && ::fcntl(fd, F_SETFL, 0) != 0) fault = std::strerror(errno);
#endif
    if (!fault.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readInputFile(const std::string& path, size_t limit, std::string& contents, std::string& fault) {
    contents.clear();
    const int fd = openInputFile(path, fault);
    if (fd < 0) return false;
    // Read past the limit by up to one chunk: a file may grow after fstat.
    char chunk[64 * 1024];
    while (contents.size() <= limit) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fault = std::strerror(errno);
        if (got <= 0) break;
        contents.append(chunk, size_t(got));
    }
    ::close(fd);
    if (fault.empty() && contents.size() > limit) fault = "it is larger than " + sizeText(limit);
    if (!fault.empty()) contents.clear();
    return fault.empty();
}

}  // namespace velmora
