// Placeholder until the frame meter lands.
#include <velmora/meter.h>

namespace velmora {
void meterSetDevice(const std::string&) {}
void meterFrame(const FrameStats&, const char*) {}
int meterFinish() { return 0; }
}  // namespace velmora
