// The run folder and the ways of starting the program in it.
#include "run_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora_run_test {

std::vector<std::string> listFolder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void makeFullPipe(int fds[2]) {
    ASSERT_EQ(pipe(fds), 0);
    // Non-blocking while filling, so that the write that finds no room fails and ends the loop
    // instead of hanging the test. Clearing the flags afterwards makes later writers wait.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::vector<char> block(4096, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
}

void RunFolderTest::SetUp() {
    // Tests with several cases call SetUp() again for each one, so mounts of the case before may
    // remain; remove_all() cannot delete a folder that is still a mount point.
    unmountAll();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs of several builds at once apart.
    dir = fs::path(::testing::TempDir()) /
          ("velmora_run_" + std::to_string(getpid()) + "_" + std::string(info->name()));
    fs::remove_all(dir);
    velmora::test::copySpriteImages(VELMORA_IMAGES, dir);
}

void RunFolderTest::TearDown() {
    unmountAll();
    fs::remove_all(dir);
}

void RunFolderTest::writeScript(const std::string& text) { std::ofstream(dir / "run.script") << text; }

int RunFolderTest::run(const std::string& arguments, const std::string& environment, const std::string& mode) {
    std::string command = "cd '" + dir.string() + "' && " + environment + " '" VELMORA_PROGRAM "' " + mode + " " +
                          arguments + " >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    out = readFile(dir / "out.txt");
    err = readFile(dir / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t RunFolderTest::start(const std::vector<std::string>& arguments, int stdoutFd) {
    Launch how;
    how.stdoutFd = stdoutFd;
    return start(arguments, how);
}

pid_t RunFolderTest::start(const std::vector<std::string>& arguments, const Launch& how) {
    std::vector<std::string> words = how.launcher;
    words.push_back(VELMORA_PROGRAM);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `words`, which must not change or grow from here
    // until the exec.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string outPath = (dir / "out.txt").string();
    const std::string errPath = (dir / "err.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        const int outFd = how.stdoutFd >= 0 ? how.stdoutFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = how.stderrFd >= 0 ? how.stderrFd : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit() leaves without running the test process's exit handlers or flushing its copied
        // stdio buffers a second time.
        if (chdir(dir.c_str()) != 0 || outFd < 0 || errFd < 0) _exit(127);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (how.closedStreams)
            for (int fd = 0; fd <= 2; ++fd) close(fd);
        // A signal that dumps core leaves no file behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // An ignored signal stays ignored across exec, whereas a handler would be reset.
        for (int signal : how.ignored) std::signal(signal, SIG_IGN);
        sigset_t pending;
        sigemptyset(&pending);
        for (int signal : how.pending) sigaddset(&pending, signal);
        // Blocked before being raised, or the signal would act on this child before the exec. Both
        // the mask and the pending signals pass to the new program.
        sigprocmask(SIG_BLOCK, &pending, nullptr);
        for (int signal : how.pending) raise(signal);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int RunFolderTest::finish(pid_t pid, double seconds) {
    int status = 0;
    rusage usage{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            // Waits without WNOHANG to reap the killed child and fill `usage`; the status it gives
            // is then replaced by -1.
            wait4(pid, &status, 0, &usage);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    peakKilobytes = usage.ru_maxrss;
    out = readFile(dir / "out.txt");
    err = readFile(dir / "err.txt");
    // The raw wait status, not the exit code: exit code 2 arrives as 512, so callers apply
    // WIFEXITED and WEXITSTATUS.
    return status;
}

bool RunFolderTest::awaitError(const std::string& text, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (readFile(dir / "err.txt").find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool RunFolderTest::awaitFile(const fs::path& path, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool RunFolderTest::mountTmpfs(const fs::path& at, int kilobytes, bool readOnly) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (mount("tmpfs", at.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) return false;
    // Recorded only once mounted, so unmountAll() handles just what succeeded.
    mounts.push_back(at);
    return true;
}

void RunFolderTest::unmountAll() {
    // MNT_DETACH takes the mount out of the folder even while a process still has files open on
    // it.
    for (const fs::path& at : mounts) umount2(at.c_str(), MNT_DETACH);
    mounts.clear();
}

void RunFolderTest::expectNoSanitizerReport() { EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err; }

}  // namespace velmora_run_test
