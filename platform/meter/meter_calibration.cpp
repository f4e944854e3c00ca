// The calibration's reference and noise, and the machine's drift around a
// setting's visits; see meter_calibration.h.
#include "meter_calibration.h"

#include "meter_statistics.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velmora::meter {

namespace {

// The median of each figure.
MachineSpeed medianSpeed(const std::vector<MachineSpeed>& speeds) {
    std::vector<double> one, all;
    for (const MachineSpeed& s : speeds) {
        one.push_back(s.oneThread);
        all.push_back(s.allThreads);
    }
    // Each median is taken on its own, so the pair may combine two different measurements; the
    // other fields keep their defaults.
    return {median(one), median(all)};
}

// Each figure's distance from `centre`, as a part of it.
MachineSpeed distances(const MachineSpeed& s, const MachineSpeed& centre) {
    // Unsigned, so faster and slower count alike: 95 against a centre of 100 gives 0.05, and so
    // does 105. The centre's figures must not be zero.
    return {std::abs(s.oneThread / centre.oneThread - 1), std::abs(s.allThreads / centre.allThreads - 1)};
}

}  // namespace

FrameMeter::Calibration calibrationOf(const std::vector<MachineSpeed>& backToBack,
                                      const std::vector<MachineSpeed>& run, size_t perRound) {
    FrameMeter::Calibration out;
    out.repeats = static_cast<int>(backToBack.size());
    out.measured = static_cast<int>(run.size());
    out.start = medianSpeed(backToBack);
    for (const MachineSpeed& s : backToBack) {
        const MachineSpeed d = distances(s, out.start);
        // Keeps the worst single deviation of either figure, not an average.
        out.noise = std::max({out.noise, d.oneThread, d.allThreads});
        out.roundsSpread = std::max(out.roundsSpread, s.roundsSpread);
    }
    out.reference = medianSpeed(run);
    std::vector<double> one, all;
    for (const MachineSpeed& s : run) {
        // Dividing by the reference turns speeds into parts of it, the unit visitDrift returns, so
        // the resulting spread can serve as a limit on drift.
        one.push_back(s.oneThread / out.reference.oneThread);
        all.push_back(s.allThreads / out.reference.allThreads);
    }
    out.spread = std::max(outlierLineFromSteps(one, perRound), outlierLineFromSteps(all, perRound));
    return out;
}

double visitDrift(const FrameMeter::Visit& v, const FrameMeter::Calibration& c) {
    // Leaving here also avoids dividing by the zero reference of an empty calibration.
    if (!c.repeats || !(v.before.oneThread > 0 && v.after.oneThread > 0)) return 0;
    // Averaging comes before comparing, so opposite swings cancel: 90 before and 110 after,
    // against a reference of 100, give a drift of 0.
    const MachineSpeed around{(v.before.oneThread + v.after.oneThread) / 2,
                              (v.before.allThreads + v.after.allThreads) / 2};
    const MachineSpeed d = distances(around, c.reference);
    return std::max(d.oneThread, d.allThreads);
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
        // Indexing creates the entry at 0, so a calibrated round is listed even when it did not
        // drift.
        out.byRound[v.round] = std::max(out.byRound[v.round], drift);
        // A set, so two drifted visits in one round count as one round.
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

// The larger value wins, so a steady run never lowers the line below noisyLimit, while a wandering
// one raises it.
double FrameMeter::Calibration::limit() const { return std::max(noisyLimit, spread); }

}  // namespace velmora
