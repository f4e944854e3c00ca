// What the tests that run the whole program share: its sprite images copied
// into the folder it runs in, a command's exit code, and a file it wrote read
// back whole.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::test {

// tex/0.png .. tex/4.png from `images` into `folder`, where the program opens
// them; copies already there are replaced.
void copySpriteImages(const std::filesystem::path& images, const std::filesystem::path& folder);

// Runs `command` through the shell: its exit code, or -1 when it did not exit.
int shellExitCode(const std::string& command);

// The file's bytes; "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace velmora::test
