// kernel32's current directory: the folder the process works in, which is
// where relative file names such as the sprite images' are looked up.
#include <windows.h>

#include <cstring>

#include <unistd.h>

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    char path[4096];
    if (!getcwd(path, sizeof path)) return 0;
    const size_t length = std::strlen(path);
    // Too small a buffer gets nothing; the answer is the size it needs.
    if (!lpBuffer || length >= nBufferLength) return DWORD(length + 1);
    std::memcpy(lpBuffer, path, length + 1);
    return DWORD(length);
}
