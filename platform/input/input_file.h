// Opening the files the program reads (images, scripts) so that a wrong kind
// of file can neither block nor flood it.
//
// openInputFile opens a path for reading only when it names a regular file.
// It looks at the path first and opens it without blocking, then checks the
// opened file again, so that a FIFO with no writer, a terminal, a device such
// as /dev/zero or a directory is refused at once, even if the path is swapped
// between the look and the open. readInputFile reads such a file whole and
// refuses one larger than a given limit, however large it grows while being
// read.
//
// Failures come back as a phrase to put after the file's name and a colon:
// the system's reason ("No such file or directory", "Permission denied"), "it
// is a FIFO, not a regular file" and the like, or "it is larger than 1 MiB".
#pragma once

#include <cstddef>
#include <string>

namespace velmora {

// A descriptor open for reading (blocking reads, closed on exec), or -1 with
// the reason in `fault`.
int openInputFile(const std::string& path, std::string& fault);

// The whole file in `contents`, or false with the reason in `fault` and
// `contents` empty.
bool readInputFile(const std::string& path, size_t limit, std::string& contents, std::string& fault);

}  // namespace velmora
