// An exam from its planned events to the cumulative map: the distinct engine
// runs in the order of the events that first need them, each event's map laid
// on the grid, the peak and the areas above the dose thresholds.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/rdsr/event_runs.h"
#include "tools/rdsr/skin_map.h"

namespace velmora::rdsr {

inline constexpr double kAreaThresholdsGy[] = {2.0, 3.0, 5.0};

struct RunSummary {
    RunKey key;
    std::vector<int> events;  // event numbers that share the run
    double hvlMmAl = 0;
    std::int64_t histories = 0;
    double seconds = 0;
};

struct EventOutcome {
    int number = 0;
    int run = -1;  // index into ExamResult::runs; -1 for a skipped event
    double entranceDoseGy = 0, entranceDoseSeGy = 0;  // on the central ray, mean over 1 x 1 cm
    double doseAtPeakGy = 0;                          // this event's dose in the peak cell
    double hvlMmAl = 0;
};

struct ExamResult {
    MapGrid grid;
    std::vector<double> dose, standardError;  // Gy, per cell
    Peak peak;
    std::vector<double> areaAboveCm2;  // for each of kAreaThresholdsGy
    std::vector<EventOutcome> events;  // one per planned event, in the file's order
    std::vector<std::vector<float>> eventDose;  // each used event's own map (Gy), in the file's order
    std::vector<RunSummary> runs;
    std::vector<int> beyondMap;  // events whose field reaches beyond the grid
    std::int64_t histories = 0;
    double seconds = 0;
};

class ExamObserver {
public:
    virtual ~ExamObserver() = default;
    virtual void runStarted(int /*run*/, int /*runs*/, const RunSummary& /*summary*/) {}
    virtual void runProgress(int /*run*/, int /*runs*/, const ParallelProgress& /*progress*/) {}
    virtual void runFinished(int /*run*/, int /*runs*/, const RunSummary& /*summary*/) {}
};

// Runs every used event of `plans` through `runner` and sums the maps on `grid`.
ExamResult runExam(const std::vector<EventPlan>& plans, const DeviceSettings& settings, const MapGrid& grid,
                   const EventRunner& runner, ExamObserver& observer);

}  // namespace velmora::rdsr
