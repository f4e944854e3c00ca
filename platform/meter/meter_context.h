// The machine and run details of the meter's context (see MeterContext),
// read once when the meter starts.
#pragma once

#include "meter.h"

#include <cstdint>
#include <string>

namespace velmora {

ProcessorInfo readProcessorInfo();
std::string readOperatingSystem();
// Wine's version ("8.0") when the program runs under Wine, else empty.
std::string readWineVersion();
// FNV-1a of the bytes, 64 bits, as 16 hexadecimal digits.
std::string textHash(const std::string& text);
// textHash of a file's content; empty when it cannot be read.
std::string fileHash(const std::string& path);

}  // namespace velmora
