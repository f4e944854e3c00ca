// The calibration's reference and noise, and the machine's drift around a
// setting's visits; see meter_calibration.h.
#include "meter_calibration.h"

#include "meter_statistics.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velmora::meter {

FrameMeter::Calibration calibrationOf(const std::vector<MachineSpeed>& backToBack) {
    FrameMeter::Calibration out;
    out.repeats = static_cast<int>(backToBack.size());
    std::vector<double> one, all;
    for (const MachineSpeed& s : backToBack) {
        one.push_back(s.oneThread);
        all.push_back(s.allThreads);
        out.roundsSpread = std::max(out.roundsSpread, s.roundsSpread);
    }
    out.reference.oneThread = median(one);
    out.reference.allThreads = median(all);
    for (const MachineSpeed& s : backToBack)
        out.noise = std::max({out.noise, std::abs(s.oneThread / out.reference.oneThread - 1),
                              std::abs(s.allThreads / out.reference.allThreads - 1)});
    return out;
}

double visitDrift(const FrameMeter::Visit& v, const FrameMeter::Calibration& c) {
    if (!c.repeats || !(v.before.oneThread > 0 && v.after.oneThread > 0)) return 0;
    double drift = 0;
    for (const MachineSpeed& s : {v.before, v.after})
        drift = std::max({drift, std::abs(s.oneThread / c.reference.oneThread - 1),
                          std::abs(s.allThreads / c.reference.allThreads - 1)});
    return drift;
}

MachineDrift machineDrift(const std::vector<FrameMeter::Visit>& visits, const FrameMeter::Calibration& calibration) {
    MachineDrift out;
    int calibrated = 0;
    std::set<int> drifted;
    for (const FrameMeter::Visit& v : visits) {
        if (!v.frames || !(v.before.oneThread > 0 && v.after.oneThread > 0)) continue;
        ++calibrated;
        out.speed.oneThread += (v.before.oneThread + v.after.oneThread) / 2;
        out.speed.allThreads += (v.before.allThreads + v.after.allThreads) / 2;
        const double drift = visitDrift(v, calibration);
        out.drift = std::max(out.drift, drift);
        if (calibration.repeats && drift > calibration.limit()) drifted.insert(v.round);
    }
    if (calibrated) {
        out.speed.oneThread /= calibrated;
        out.speed.allThreads /= calibrated;
    }
    out.driftedRounds = static_cast<int>(drifted.size());
    return out;
}

}  // namespace velmora::meter

namespace velmora {

double FrameMeter::Calibration::limit() const { return std::max(noisyLimit, noise); }

}  // namespace velmora
