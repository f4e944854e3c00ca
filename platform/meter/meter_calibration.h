// The machine's speed around a setting's visits, from the calibration
// measured before and after each, against the machine's usual speed in the
// run (the median of all its calibrations): how fast the machine was on the
// whole, and whether it was faster or slower than usual while a visit was
// being measured. A visit is marked when its speed, on one thread or on all,
// lay further from the usual than 5 % and than 3.5 standard deviations of
// how far the calibration moves from one round to the next, estimated from
// the steps between each measurement and the one a round before it
// (outlierLineFromSteps): a hog marks the visits it overlapped, an
// unchanged machine none, a machine whose speed wanders by a few percent
// from second to second (a virtual machine's neighbours) only where it left
// its usual wandering, and a machine that became faster or slower part-way
// the visits on the far side of its usual speed. The back-to-back
// measurements at the start say how well the calibration repeats; being
// five, one stray among them would say too much, so they set no line.
#pragma once

#include "frame_meter.h"

#include <map>
#include <vector>

namespace velmora::meter {

// The calibration's account of itself from `backToBack` (not empty) and
// `run` (every measurement of the run in the order taken, `backToBack` among
// them), `perRound` of which a round of the sweep takes (one a setting).
FrameMeter::Calibration calibrationOf(const std::vector<MachineSpeed>& backToBack,
                                      const std::vector<MachineSpeed>& run, size_t perRound);

// How far the speed around one visit (the mean of the measurements before
// and after it) lay from the reference, as a part, on one thread or on all,
// whichever lay further; 0 without a calibration around it.
double visitDrift(const FrameMeter::Visit& visit, const FrameMeter::Calibration& calibration);

struct MachineDrift {
    MachineSpeed speed;  // mean over the calibrated visits; zero without any
    double drift = 0;    // the largest visitDrift
    int driftedRounds = 0;  // rounds with a visit past the calibration's limit
    std::map<int, double> byRound;  // each calibrated round's largest visitDrift
};

// Visits without frames, or without a speed before and after, do not count.
MachineDrift machineDrift(const std::vector<FrameMeter::Visit>& visits, const FrameMeter::Calibration& calibration);

}  // namespace velmora::meter
