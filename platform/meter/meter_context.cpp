// What the results depend on, read from the machine once at the start: the
// processor through CPUID, the operating system (and Wine, where the Windows
// build runs under it), and the script's text.
#include "meter_context.h"

#include <fstream>
#include <sstream>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace velmora {
namespace {

// The processor's name in the system's account of it, where CPUID has no
// brand string: the kernel's on Linux, the registry's on Windows.
std::string systemProcessorName() {
    std::string model;
#ifdef _WIN32
    char name[256] = {};
    DWORD size = sizeof name;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     "ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) == ERROR_SUCCESS) {
        model = name;
        model.erase(0, model.find_first_not_of(' '));
        model.erase(model.find_last_not_of(' ') + 1);
    }
#else
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; model.empty() && std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
            model = line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
#endif
    return model;
}

}  // namespace

ProcessorInfo readProcessorInfo() {
    ProcessorInfo p;
    p.hardwareThreads = std::thread::hardware_concurrency();
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        // The extended fields count only for family 15 (family) and for
        // families 6 and 15 (model), as the vendors define them.
        const int family = int((a >> 8) & 0xF), model = int((a >> 4) & 0xF);
        p.family = family == 0xF ? family + int((a >> 20) & 0xFF) : family;
        p.model = family == 0x6 || family == 0xF ? model + (int((a >> 16) & 0xF) << 4) : model;
    }
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4] = {};
            __get_cpuid(0x80000002 + leaf, &r[0], &r[1], &r[2], &r[3]);
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < 4; ++k) brand[leaf * 16 + unsigned(i) * 4 + unsigned(k)] = char(r[i] >> (8 * k));
        }
        p.brand = brand;
        p.brand.erase(0, p.brand.find_first_not_of(' '));
        p.brand.erase(p.brand.find_last_not_of(' ') + 1);
    }
#endif
    if (p.brand.empty()) p.brand = systemProcessorName();
    return p;
}

std::string readOperatingSystem() {
#ifdef _WIN32
    // RtlGetVersion tells the truth where GetVersionEx is told a compatibility version.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto get = ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    if (!get || get(&v) != 0) return "Windows";
    return "Windows " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
           std::to_string(v.dwBuildNumber);
#else
    utsname u{};
    if (uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
#endif
}

std::string readWineVersion() {
#ifdef _WIN32
    // Wine's ntdll tells its version through a function that Windows'
    // ntdll does not have.
    using WineVersion = const char*(CDECL*)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto get = ntdll ? reinterpret_cast<WineVersion>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                     : nullptr;
    const char* version = get ? get() : nullptr;
    return version ? version : "";
#else
    return "";
#endif
}

std::string textHash(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    char out[17];
    static const char digits[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i, hash >>= 4) out[i] = digits[hash & 0xF];
    out[16] = '\0';
    return out;
}

std::string fileHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return in ? textHash(text.str()) : "";
}

}  // namespace velmora
