// The benchmark's functions that the shell and the renderer call, for test
// and tool programs that run no scene and no message loop of the benchmark:
// they do nothing.
#include "renderer.h"
#include "shell.h"

void runBenchmark() {}
void onKey(unsigned char) {}
void drawScene() {}
