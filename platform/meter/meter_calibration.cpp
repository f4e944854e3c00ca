// The machine's drift around a setting's runs; see meter_calibration.h.
#include "meter_calibration.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora::meter {

MachineDrift machineDrift(const std::vector<FrameMeter::Visit>& visits) {
    MachineDrift out;
    int calibrated = 0;
    for (const FrameMeter::Visit& v : visits) {
        if (!v.frames || !(v.before.oneThread > 0 && v.after.oneThread > 0)) continue;
        ++calibrated;
        out.speed.oneThread += (v.before.oneThread + v.after.oneThread) / 2;
        out.speed.allThreads += (v.before.allThreads + v.after.allThreads) / 2;
        for (auto [before, after] : {std::pair{v.before.oneThread, v.after.oneThread},
                                     std::pair{v.before.allThreads, v.after.allThreads}})
            out.drift = std::max(out.drift, std::abs(after - before) / std::min(after, before));
    }
    if (calibrated) {
        out.speed.oneThread /= calibrated;
        out.speed.allThreads /= calibrated;
    }
    out.drifted = out.drift > FrameMeter::noisyLimit;
    return out;
}

}  // namespace velmora::meter
