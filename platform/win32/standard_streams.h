// Standard input, output and error as a run needs them: always open, so that
// no file or connection the program opens takes their numbers, and never able
// to hold the run up. A reader of standard error that takes nothing loses
// lines; one of standard output gets a few seconds for the table, then loses
// the rest of it. main() sets this up before anything else.
#pragma once

#include <cstddef>

namespace velmora::win32 {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed.
void openClosedStandardStreams();

// Gives standard output and error, where they are pipes, FIFOs or terminals,
// an open file description of the program's own that does not block, and
// puts std::cerr and std::cout on writers that keep going: std::cerr writes
// whole lines when they can go at once and drops them otherwise; std::cout
// waits for its reader while the reader takes something at least every
// readerPatienceSeconds, and never past a stop signal.
void keepStandardStreamsMoving();
constexpr double readerPatienceSeconds = 5;

// Writes what of `text` can go at once, without waiting; async-signal-safe.
void writeWithoutWaiting(int fd, const char* text, size_t size);

}  // namespace velmora::win32
