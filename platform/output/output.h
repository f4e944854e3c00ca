// Output files: the screenshots, reports and charts the program writes, and
// the pictures of the tools.
//
// An output appears whole or not at all. The bytes go to a new temporary file
// beside the target, which is flushed to the disk and only then renamed over
// the target, and the folder is synced; when anything fails, the temporary
// file is removed and the target is left as it was. Targets are regular
// files: a folder, device, FIFO or socket is refused before anything is
// written. A symbolic link stays: the file it leads to (which need not exist
// yet) is the one written.
//
// outputPathProblem() is the same check on its own, for a program that wants
// to refuse an impossible output before it starts its work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Why `path` cannot be written as an output (it is not a regular file, its
// folder does not exist or is not writable, its name or the temporary file's
// beside it is too long for the system), or an empty string when it can.
std::string outputPathProblem(const std::string& path);

// Whether writing `output` replaces the file that `other` names (another
// output, or a file the program reads): the same name in the same folder once
// the symbolic links are followed.
bool sameOutputFile(const std::string& output, const std::string& other);

// Writes `bytes` as the whole content of `path`. False with the reason in
// `error` (the system's, e.g. "No space left on device").
bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error);

// Writes width x height pixels of 8-bit red, green, blue, alpha (tight rows,
// straight alpha) to `path` as a PNG, through writeOutputFile.
bool writePngFile(const std::string& path, const uint8_t* rgba, int width, int height,
                  std::string& error);

// For a signal handler that ends the program: removes the temporary file of
// an output being written, if there is one. Async-signal-safe.
void removeUnfinishedOutput();

}  // namespace velmora
