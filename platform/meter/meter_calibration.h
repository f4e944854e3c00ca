// The machine's speed around a setting's runs, from the calibration measured
// before and after each: how fast the machine was on the whole, and whether
// it changed while a run was being measured.
#pragma once

#include "frame_meter.h"

#include <vector>

namespace velmora::meter {

struct MachineDrift {
    MachineSpeed speed;  // mean over the calibrated runs; zero without any
    double drift = 0;    // the largest change during one run, as a part
    bool drifted = false;
};

// Runs without frames, or without a speed before and after, do not count.
MachineDrift machineDrift(const std::vector<FrameMeter::Visit>& visits);

}  // namespace velmora::meter
