// Standard streams that are always open and never hold the run up.
//
// A pipe or terminal shares its open file description with whoever else
// writes to it (the shell, the other programs of a pipeline), so its
// O_NONBLOCK is not the program's to set. Opening the same pipe or terminal
// again through /proc/self/fd gives a description of the program's own,
// which is then made non-blocking and put in the standard descriptor's place.
// Where that cannot be done (a socket, no /proc), the writers below still ask
// poll() first, which for the short lines they write is enough.
#include "standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::win32 {
namespace {

// 1 when `fd` takes bytes within `milliseconds`, 0 when it does not, -1 when
// a signal came first or the reader has gone.
int awaitWritable(int fd, int milliseconds) {
    pollfd p{fd, POLLOUT, 0};
    const int n = poll(&p, 1, milliseconds);
    if (n <= 0) return n;
    return (p.revents & POLLOUT) ? 1 : -1;
}

// A pipe that polls writable has room for PIPE_BUF bytes, which it takes in
// one piece; writes no larger than that neither block nor tear a line.
size_t piece(size_t size) { return std::min<size_t>(size, PIPE_BUF); }

void ownNonBlockingDescription(int fd) {
    struct stat shared;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &shared) != 0) return;
    // Files and devices other than terminals do not wait for a reader.
    if (!S_ISFIFO(shared.st_mode) && !isatty(fd)) return;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return;
    struct stat reopened;
    if (fstat(own, &reopened) == 0 && reopened.st_dev == shared.st_dev && reopened.st_ino == shared.st_ino)
        dup2(own, fd);
    close(own);
}

// std::cerr: complete lines, written when they can go at once and dropped
// when they cannot. A failed write is not the stream's failure, so the lines
// after it still go out once the reader takes them again.
class LineWriter final : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize size) override {
        std::lock_guard lock(mutex_);
        pending_.append(text, static_cast<size_t>(size));
        // A line that never ends still goes out, in pieces.
        if (pending_.size() > PIPE_BUF) writeUpTo(pending_.size());
        return size;
    }

    // std::cerr syncs after every insertion: only whole lines leave.
    int sync() override {
        std::lock_guard lock(mutex_);
        writeUpTo(pending_.rfind('\n') + 1);
        return 0;
    }

private:
    void writeUpTo(size_t size) {
        if (size == 0) return;
        writeWithoutWaiting(STDERR_FILENO, pending_.data(), size);
        pending_.erase(0, size);
    }

    std::mutex mutex_;
    std::string pending_;
};

// std::cout: the table and the help text. Its reader may be slow, but one
// that takes nothing for readerPatienceSeconds, or a stop signal during the
// wait, ends the writing for good.
class PatientWriter final : public std::streambuf {
public:
    PatientWriter() { setp(buffer_, buffer_ + sizeof buffer_); }

protected:
    int_type overflow(int_type c) override {
        writeBuffer();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    int sync() override {
        writeBuffer();
        return 0;
    }

private:
    void writeBuffer() {
        const char* text = pbase();
        size_t size = static_cast<size_t>(pptr() - pbase());
        setp(buffer_, buffer_ + sizeof buffer_);
        while (size > 0 && !givenUp_) {
            const int ready = awaitWritable(STDOUT_FILENO, static_cast<int>(readerPatienceSeconds * 1000));
            if (ready == 0)
                std::cerr << "velmora: nothing read standard output for " << readerPatienceSeconds
                          << " seconds; the rest of what goes there is left out" << std::endl;
            if (ready != 1) {
                givenUp_ = true;  // timed out, stopped, or the reader has gone
                break;
            }
            const ssize_t n = write(STDOUT_FILENO, text, piece(size));
            if (n > 0) {
                text += n;
                size -= static_cast<size_t>(n);
            } else if (n == 0 || errno != EAGAIN) {  // EAGAIN: another writer was first
                givenUp_ = true;
            }
        }
    }

    bool givenUp_ = false;
    char buffer_[PIPE_BUF];
};

}  // namespace

void openClosedStandardStreams() {
    // Descriptors below fd are open by then, so open() returns fd itself.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

void keepStandardStreamsMoving() {
    ownNonBlockingDescription(STDOUT_FILENO);
    ownNonBlockingDescription(STDERR_FILENO);
    // Never destroyed: the streams are used until the process ends.
    static auto* errors = new LineWriter;
    static auto* output = new PatientWriter;
    std::cerr.rdbuf(errors);
    std::cout.rdbuf(output);
}

void writeWithoutWaiting(int fd, const char* text, size_t size) {
    while (size > 0 && awaitWritable(fd, 0) == 1) {
        const ssize_t n = write(fd, text, piece(size));
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace velmora::win32
