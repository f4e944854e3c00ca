// The test's scratch folder: a unique name from mkdtemp, removed whole at the end.
#include "scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace velmora::test {

ScratchFolder::ScratchFolder() {
    // mkdtemp overwrites the six X characters in place, so afterwards the string holds the
    // folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    folder = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string ScratchFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path file = folder / name;
    // A name such as a/b.png needs its subfolder made first, since ofstream creates no folders.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

}  // namespace velmora::test
