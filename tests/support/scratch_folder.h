// A folder of one test's own under the system's temporary folder, for the
// files a test writes: tests run in parallel, from several build folders at
// once, and none may write beside another's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// Made fresh by the constructor; removed with its contents when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    // Writes the bytes to name (relative to the folder) and returns the full path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path folder;
};

}  // namespace velmora::test
