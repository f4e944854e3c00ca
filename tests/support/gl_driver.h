// The Mesa driver an OpenGL test runs on: ctest runs the OpenGL device's tests
// once on Mesa's default driver and again with GALLIUM_DRIVER naming another.
// zink is wanted on lavapipe, Mesa's Vulkan driver on the processor, which
// LIBGL_ALWAYS_SOFTWARE selects; it is set here, before any driver loads, as
// ctest gives a discovered test only one variable.
#pragma once

#include <cstdlib>
#include <cstring>

namespace velmora::testing {

// GALLIUM_DRIVER, or null for Mesa's default.
inline const char* askedGlDriver() {
    const char* driver = std::getenv("GALLIUM_DRIVER");
    if (driver && std::strcmp(driver, "zink") == 0) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    return driver;
}

}  // namespace velmora::testing
