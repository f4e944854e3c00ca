// The process-wide frame meter: the device reports every Present here through
// the window system, and main() asks for the summary when WinMain returns.
#include "meter.h"

#include "frame_meter.h"
#include "meter_text.h"
#include "output.h"

#include <velmora/platform.h>

#include "build_info.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace velmora {

namespace {

// Made on first use, which is after main() has read the options.
FrameMeter& processMeter() {
    static FrameMeter instance(platformOptions().quiet ? nullptr : &std::cerr);
    return instance;
}

// Writes one output file; false after a message naming the file.
template <typename Write>
bool writeFile(const std::string& path, const char* what, Write write) {
    if (path.empty()) return true;
    std::ostringstream text;
    write(text);
    std::string error;
    if (!writeOutputFile(path, text.str(), error)) {
        std::cerr << "velmora: cannot write the " << what << " \"" << path << "\": " << error
                  << std::endl;
        return false;
    }
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The brand string and the family and model from CPUID, as the processor
// itself gives them: "AMD EPYC 7B13 64-Core Processor (family 25, model 1)".
std::string cpuidProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return {};
    unsigned brand[12];
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __get_cpuid(0x80000002u + leaf, &brand[4 * leaf], &brand[4 * leaf + 1], &brand[4 * leaf + 2],
                    &brand[4 * leaf + 3]);
    std::string name(reinterpret_cast<const char*>(brand), sizeof brand);
    name = name.substr(0, name.find('\0'));
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    name = name.substr(std::min(name.find_first_not_of(' '), name.size()));
    if (!__get_cpuid(1, &a, &b, &c, &d)) return name;
    // The displayed family and model: the extended fields count in only
    // for the families that use them.
    const unsigned baseFamily = (a >> 8) & 0xF, baseModel = (a >> 4) & 0xF;
    const unsigned family = baseFamily == 0xF ? baseFamily + ((a >> 20) & 0xFF) : baseFamily;
    const unsigned model = baseFamily == 0x6 || baseFamily == 0xF ? baseModel + (((a >> 16) & 0xF) << 4) : baseModel;
    return name + " (family " + std::to_string(family) + ", model " + std::to_string(model) + ", stepping " +
           std::to_string(a & 0xF) + ")";
}
#endif

// The processor as CPUID names it, or else as the system's account of it
// does (the registry's on Windows, the kernel's on Linux), with the hardware
// threads this process may use.
std::string processor() {
    std::string model;
#if defined(__x86_64__) || defined(__i386__)
    model = cpuidProcessor();
#endif
#ifdef _WIN32
    char name[256] = {};
    DWORD size = sizeof name;
    if (model.empty() &&
        RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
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
    const unsigned threads = std::thread::hardware_concurrency();
    return (model.empty() ? "unknown processor" : model) + ", " + std::to_string(threads) + " hardware threads";
}

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64", or the
// Windows version the system reports.
std::string operatingSystem() {
#ifdef _WIN32
    // GetVersionEx answers as the program's manifest allows; ntdll tells the truth.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto get = ntdll ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    if (!get || get(&info) != 0) return "Windows";
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " build " +
           std::to_string(info.dwBuildNumber);
#else
    std::string release;
    std::ifstream osRelease("/etc/os-release");
    for (std::string line; release.empty() && std::getline(osRelease, line);)
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            release = line.substr(std::strlen("PRETTY_NAME="));
            if (release.size() >= 2 && release.front() == '"' && release.back() == '"')
                release = release.substr(1, release.size() - 2);
        }
    utsname name{};
    std::string kernel = uname(&name) == 0 ? std::string(name.sysname) + " " + name.release + " " + name.machine
                                           : std::string("unknown kernel");
    return release.empty() ? kernel : release + ", " + kernel;
#endif
}

std::string utcNow() {
    std::time_t now = std::time(nullptr);
    char text[32] = "unknown";
    // Called once, from main(): the shared result of gmtime is safe here.
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", utc);
    return text;
}

}  // namespace

void meterSetDevice(const std::string& description, const std::string& why) {
    processMeter().setDevice(description, why);
}

std::string meterDevice() { return processMeter().device(); }

void meterSetPixelLoop(const std::string& name) { processMeter().setPixelLoop(name); }

void meterBeginRound(double secondsLeft) { processMeter().beginRound(secondsLeft); }

// The calibration waits for meterStart: only a run of the program reports
// the machine's speed, and tests that make devices without one stay quick.
static bool started = false;
static std::function<MachineSpeed()> pendingCalibration;

void meterSetCalibration(std::function<MachineSpeed()> calibrate) {
    if (started)
        processMeter().setCalibration(std::move(calibrate));
    else
        pendingCalibration = std::move(calibrate);
}

void meterStart(int settingsPerRun) {
    started = true;
    if (pendingCalibration) processMeter().setCalibration(std::move(pendingCalibration));
    const PlatformOptions& options = platformOptions();
    FrameMeter& m = processMeter();
    MeterContext context;
    context.processor = processor();
    context.system = operatingSystem();
    context.build = VELMORA_BUILD;
    context.date = utcNow();
    context.repeat = options.repeat;
    m.setContext(context);
    m.setLongStatus(options.longStatus);
    m.setPlan(settingsPerRun);
}

int64_t monotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double meterClock() { return static_cast<double>(monotonicNanoseconds()) / 1e9; }

bool meterMeasuring(const char* title) { return processMeter().measuring(title ? title : ""); }

std::string meterSettingName(const std::string& title) { return meter::settingName(title); }

void meterSetValidation(std::map<std::string, std::string> byTitle) { processMeter().setValidation(std::move(byTitle)); }

void meterFrame(const FrameStats& stats, const char* windowTitle, double presentedAt) {
    processMeter().frame(stats, windowTitle, presentedAt);
}

bool meterMeasured() { return processMeter().measured(); }

void meterSetRuns(int runs) { processMeter().setRuns(runs); }

int meterFinish() {
    FrameMeter& m = processMeter();
    m.finish();
    // A run that never presented a frame (a failed start) has nothing to show.
    if (!m.rows().empty()) {
        m.writeTable(std::cout);
        std::cout.flush();
    }
    if (!m.measured())
        return 0;
    const PlatformOptions& options = platformOptions();
    bool ok = writeFile(options.reportPath, "report", [&m](std::ostream& out) { m.writeCsv(out); });
    ok = writeFile(options.chartPath, "chart", [&m](std::ostream& out) { m.writeSvg(out); }) && ok;
    return ok ? 0 : 1;
}

}  // namespace velmora
