// libFuzzer target for the script reader: any bytes as a script file. The
// input lives in a memory file, so nothing is written to disk.
#include "fuzz_file.h"
#include "window_system.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velmora::fuzz::MemoryFile file(data, size);
    std::string error;
    velmora::win32::loadScript(file.path(), error);
    return 0;
}
