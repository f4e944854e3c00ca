// The machine's speed around a setting's visits, from the calibration
// measured before and after each, against the reference the back-to-back
// calibrations at the start gave: how fast the machine was on the whole, and
// whether it was faster or slower than at the start while a visit was being
// measured. A visit is marked when its speed, on one thread or on all, lay
// further from the reference than 5 % and than the calibration's own noise:
// a steady hog marks every visit it overlapped, an unchanged machine none.
#pragma once

#include "frame_meter.h"

#include <vector>

namespace velmora::meter {

// The calibration's account of itself from `backToBack` (not empty).
FrameMeter::Calibration calibrationOf(const std::vector<MachineSpeed>& backToBack);

// How far the speed around one visit lay from the reference, as a part; 0
// without a calibration around it.
double visitDrift(const FrameMeter::Visit& visit, const FrameMeter::Calibration& calibration);

struct MachineDrift {
    MachineSpeed speed;  // mean over the calibrated visits; zero without any
    double drift = 0;    // the largest visitDrift
    int driftedRounds = 0;  // rounds with a visit past the calibration's limit
};

// Visits without frames, or without a speed before and after, do not count.
MachineDrift machineDrift(const std::vector<FrameMeter::Visit>& visits, const FrameMeter::Calibration& calibration);

}  // namespace velmora::meter
