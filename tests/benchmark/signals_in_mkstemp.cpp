// Put before the C library with LD_PRELOAD, this mkstemp creates the file as
// the library's does and then sends its process SIGINT and SIGTERM, once: the
// two stop signals arrive while the output writer has created its temporary
// file but may not have noted it yet.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

extern "C" int mkstemp(char* name) {
    using Mkstemp = int (*)(char*);
    static const auto real = reinterpret_cast<Mkstemp>(dlsym(RTLD_NEXT, "mkstemp"));
    static bool sent = false;
    const int fd = real(name);
    if (!sent) {
        sent = true;
        kill(getpid(), SIGINT);
        kill(getpid(), SIGTERM);
    }
    return fd;
}
