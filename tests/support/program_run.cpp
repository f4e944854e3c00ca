/*
 * Prepares a program's folder, runs the command and reads back what it wrote.
 */
#include "program_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace velmora::test {

namespace fs = std::filesystem;

void copySpriteImages(const fs::path& images, const fs::path& folder) {
    // Makes `folder` too if missing; copy_file creates no directories.
    fs::create_directories(folder / "tex");
    for (int i = 0; i < 5; ++i) {
        const fs::path name = fs::path("tex") / (std::to_string(i) + ".png");
        fs::copy_file(images / name, folder / name, fs::copy_options::overwrite_existing);
    }
}

int shellExitCode(const std::string& command) {
    const int status = std::system(command.c_str());
    // std::system gives a wait status: on Linux exit code 3 arrives as 768.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    // With nothing to insert this sets failbit, yet str() still returns "", so an empty file looks
    // like an unreadable one.
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace velmora::test
