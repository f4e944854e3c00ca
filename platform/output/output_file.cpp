// Outputs written to a temporary file beside the target and renamed over it
// once they are complete and on the disk, so that a full disk, a killed
// process or a bad target never leaves a cut file or destroys an old one.
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace velmora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The Windows build: _commit flushes to the disk, the new file keeps the
// default mode, and only MoveFileEx replaces an existing file.
int fsync(int fd) { return _commit(fd); }
int fchmod(int, mode_t) { return 0; }
int replaceFile(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = EACCES;
    return -1;
}
#else
int replaceFile(const char* from, const char* to) { return rename(from, to); }
#endif

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

const char* kindOf(mode_t mode) {
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
#ifdef S_ISSOCK
    if (S_ISSOCK(mode))
        return "a socket";
#endif
    return "not a regular file";
}

std::string folderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The file a symbolic link leads to is the one replaced; the link stays.
std::string resolved(const std::string& path) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec))
        return path;
    fs::path target = fs::canonical(path, ec);
    return ec ? path : target.string();
}

// The permissions the new file gets: those of the file it replaces, or what
// creating it afresh would give.
mode_t modeFor(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary file being written, for removeUnfinishedOutput(); `unfinished`
// is set only while the name is complete.
char unfinishedPath[4096];
volatile std::sig_atomic_t unfinished = 0;

void noteUnfinished(const std::string& path) {
    if (path.size() >= sizeof unfinishedPath)
        return;
    std::memcpy(unfinishedPath, path.c_str(), path.size() + 1);
    unfinished = 1;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string outputPathProblem(const std::string& path) {
    if (path.empty())
        return "the file name is empty";
    if (fs::path(path).filename().empty())
        return "it names a folder, not a file";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return "it is a folder";
        if (!S_ISREG(st.st_mode))
            return std::string("it is ") + kindOf(st.st_mode) + ", not a regular file";
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    const std::string folder = folderOf(resolved(path));
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return "the folder " + quoted(folder) + " does not exist";
        return "the folder " + quoted(folder) + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode))
        return quoted(folder) + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + quoted(folder) + " is not writable: " + std::strerror(errno);
    return {};
}

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
    error = outputPathProblem(path);
    if (!error.empty())
        return false;
    const std::string target = resolved(path);
    // Hidden, and unique among the program's runs at once.
    std::string temporary = folderOf(target);
    temporary.append("/.").append(fs::path(target).filename().string()).append(".XXXXXX");
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    noteUnfinished(temporary);
    int failure = 0;
    if (fchmod(fd, modeFor(target)) != 0 || !writeAll(fd, bytes) || fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && replaceFile(temporary.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure != 0)
        unlink(temporary.c_str());
    unfinished = 0;
    if (failure == 0)
        return true;
    error = std::strerror(failure);
    return false;
}

void removeUnfinishedOutput() {
    if (unfinished)
        unlink(unfinishedPath);
}

}  // namespace velmora
