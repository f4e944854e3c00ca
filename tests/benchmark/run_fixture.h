// The run folder of a whole run of the program: the five images, a script,
// and what the program printed. Runs are started in the foreground (run) or
// in the background (start, then finish) for tests that act on the running
// program; small tmpfs mounts inside the folder stand for full disks.
#pragma once

#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velmora_run_test {

namespace fs = std::filesystem;

using velmora::test::readFile;

// Names in `folder`, sorted, hidden ones included.
std::vector<std::string> listFolder(const fs::path& folder);

// A pipe already full: a write to fds[1] waits until fds[0] is read.
void makeFullPipe(int fds[2]);

class RunFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void writeScript(const std::string& text);

    // Runs velmora in the run folder through the shell; `environment` goes
    // before the command (e.g. "env -u DISPLAY"), `mode` after the program's
    // name. Returns its exit code, -1 if it did not exit.
    int run(const std::string& arguments, const std::string& environment = "",
            const std::string& mode = "--headless --quiet");

    // How start() sets the program up, as a parent could leave it: standard
    // output and error on the given descriptors (-1: out.txt and err.txt),
    // or all three standard streams closed; signals ignored, or blocked and
    // already raised; and the program started through `launcher` (e.g.
    // {"nohup"}).
    struct Launch {
        int stdoutFd = -1;
        int stderrFd = -1;
        bool closedStreams = false;
        std::vector<int> ignored;
        std::vector<int> pending;
        std::vector<std::string> launcher;
    };

    // Starts velmora in the run folder with `arguments`; standard output goes
    // to `stdoutFd` if given, otherwise to out.txt. finish() waits up to
    // `seconds` for it (killing it after that) and reads what it printed and
    // its peak resident size; the wait status, or -1 after a kill.
    pid_t start(const std::vector<std::string>& arguments, int stdoutFd = -1);
    pid_t start(const std::vector<std::string>& arguments, const Launch& how);
    int finish(pid_t pid, double seconds);
    // Waits up to `seconds` until err.txt holds `text`, or until `path` exists.
    bool awaitError(const std::string& text, double seconds);
    bool awaitFile(const fs::path& path, double seconds);

    // A tmpfs of `kilobytes` at `at`, inside the run folder, unmounted again
    // at the end of the test; false where mounting is not allowed.
    bool mountTmpfs(const fs::path& at, int kilobytes, bool readOnly = false);

    void expectNoSanitizerReport();

    fs::path dir;
    std::string out, err;
    // As wait4 reports it for the last finish(), which counts this process's
    // size at the fork too, so it is an upper bound.
    long peakKilobytes = 0;

private:
    void unmountAll();
    std::vector<fs::path> mounts;
};

}  // namespace velmora_run_test
