// Outputs written to a temporary file beside the target and renamed over it
// once they are complete and on the disk, so that a full disk, a killed
// process or a bad target never leaves a cut file or destroys an old one.
#include "output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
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

// The hidden temporary name adds "." before the target's name and ".XXXXXX"
// after it.
constexpr size_t temporaryExtra = 8;

#ifdef _WIN32
// The Windows build: _commit flushes to the disk, the new file keeps the
// default mode, and only MoveFileEx replaces an existing file; with
// MOVEFILE_WRITE_THROUGH it returns once the move is on the disk, so there is
// no folder to sync. Names and paths are bounded by MAX_PATH.
int fsync(int fd) { return _commit(fd); }
int fchmod(int, mode_t) { return 0; }
constexpr size_t pathLimit = MAX_PATH;  // bytes, the terminating NUL included
size_t nameLimit(const std::string&) { return 255; }

// The system's own words for a Windows error, e.g. "The process cannot access
// the file because it is being used by another process."
std::string windowsError(DWORD code) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    if (n == 0)
        return "Windows error " + std::to_string(code);
    return std::string(text, n);
}

std::string replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return windowsError(GetLastError());
}

std::string syncFolder(const std::string&) { return {}; }
#else
constexpr size_t pathLimit = PATH_MAX;

size_t nameLimit(const std::string& folder) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : NAME_MAX;
}

std::string replaceFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::strerror(errno);
}

// The rename is on the disk only once the folder that holds it is. A file
// system that cannot sync a folder says EINVAL; it has nothing to sync.
std::string syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    const int failure = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return failure ? std::strerror(failure) : std::string();
}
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

// The file that writing `path` replaces: the path itself, or where the
// symbolic links it names lead, followed one at a time so that a link to a
// file that does not exist yet leads to that file. The link stays. Empty
// after as many links as the system follows (a loop).
std::string target(const std::string& path) {
    fs::path at = path;
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(at, ec))
            return at.string();
        const fs::path to = fs::read_symlink(at, ec);
        if (ec)
            return at.string();
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return {};
}

// The file mode creation mask. umask() is read only by setting it, which
// would race with any other thread creating a file meanwhile, so it is read
// once, during static initialisation, while the process has one thread.
const mode_t creationMask = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

// The permissions the new file gets: those of the file it replaces, or what
// creating it afresh would give.
mode_t modeFor(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0666 & ~creationMask;
}

// The temporary file being written, for removeUnfinishedOutput(); `unfinished`
// is set only while the name is complete. outputPathProblem() keeps every
// temporary name within pathLimit.
char unfinishedPath[pathLimit];
volatile std::sig_atomic_t unfinished = 0;

void noteUnfinished(const std::string& name) {
    std::memcpy(unfinishedPath, name.c_str(), name.size() + 1);
    unfinished = 1;
}

// Creates the temporary file and notes it with every signal held back, so
// that a handler that ends the program and removes the unfinished output
// cannot run in between (the program's other threads leave signals to this
// one). Windows has no signals to hold.
int createTemporary(std::string& name) {
#ifndef _WIN32
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
#endif
    const int fd = mkstemp(name.data());
    const int failure = errno;
    if (fd >= 0)
        noteUnfinished(name);
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    errno = failure;
    return fd;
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

// Names are compared as the file system does: exactly, except on Windows.
bool sameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
#else
    return a == b;
#endif
}

}  // namespace

std::string outputPathProblem(const std::string& path) {
    if (path.empty())
        return "the file name is empty";
    if (path.find('\0') != std::string::npos)
        return "the file name holds a NUL byte";
    if (fs::path(path).filename().empty())
        return "it names a folder, not a file";
    const std::string file = target(path);
    if (file.empty())
        return "too many levels of symbolic links";
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return "it is a folder";
        if (!S_ISREG(st.st_mode))
            return std::string("it is ") + kindOf(st.st_mode) + ", not a regular file";
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    const std::string folder = folderOf(file);
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return "the folder " + quoted(folder) + " does not exist";
        return "the folder " + quoted(folder) + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode))
        return quoted(folder) + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + quoted(folder) + " is not writable: " + std::strerror(errno);
    // The temporary file beside the target must fit the system's limits too.
    const size_t name = fs::path(file).filename().string().size();
    const size_t nameMost = nameLimit(folder);
    if (name + temporaryExtra > nameMost)
        return std::string(file == path ? "the file name" : "the name it leads to") + " is " +
               std::to_string(name) + " bytes long, but at most " + std::to_string(nameMost - temporaryExtra) +
               " fit: the temporary file written first adds " + std::to_string(temporaryExtra) +
               " bytes to it, and the folder takes names of up to " + std::to_string(nameMost);
    const size_t temporary = folder.size() + 1 + name + temporaryExtra;
    if (temporary >= pathLimit)
        return "the path is too long: the temporary file written first would have a path of " +
               std::to_string(temporary) + " bytes, and the system takes fewer than " + std::to_string(pathLimit);
    return {};
}

bool sameOutputFile(const std::string& a, const std::string& b) {
    const std::string fileA = target(a), fileB = target(b);
    if (fileA.empty() || fileB.empty() ||
        !sameName(fs::path(fileA).filename().string(), fs::path(fileB).filename().string()))
        return false;
    std::error_code ec;
    const bool same = fs::equivalent(folderOf(fileA), folderOf(fileB), ec);
    return same && !ec;
}

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
    error = outputPathProblem(path);
    if (!error.empty())
        return false;
    const std::string file = target(path);
    const std::string folder = folderOf(file);
    // Hidden, and unique among the program's runs at once.
    std::string temporary = folder;
    temporary.append("/.").append(fs::path(file).filename().string()).append(".XXXXXX");
    const int fd = createTemporary(temporary);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int failure = 0;
    if (fchmod(fd, modeFor(file)) != 0 || !writeAll(fd, bytes) || fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        error = std::strerror(failure);
    else
        error = replaceFile(temporary, file);
    if (!error.empty())
        unlink(temporary.c_str());
    unfinished = 0;
    if (!error.empty())
        return false;
    error = syncFolder(folder);
    if (!error.empty()) {
        error = "the file is written, but its folder could not be synced to the disk: " + error;
        return false;
    }
    return true;
}

void removeUnfinishedOutput() {
    if (unfinished)
        unlink(unfinishedPath);
}

}  // namespace velmora
