// The exam's runs and the cumulative map.
#include "tools/rdsr/exam_run.h"

#include <chrono>
#include <map>

namespace velmora::rdsr {

// Needs the plans in the file's order, because events[e] and eventMaps[e] are indexed by a plan's
// position and runs are numbered in the order they are first met. For each run the observer gets
// runStarted, then any number of runProgress calls from the runner's callback, then runFinished.
ExamResult runExam(const std::vector<EventPlan>& plans, const DeviceSettings& settings, const MapGrid& grid,
                   const EventRunner& runner, ExamObserver& observer) {
    const auto start = std::chrono::steady_clock::now();
    ExamResult result;
    result.grid = grid;
    result.events.resize(plans.size());

    // The distinct runs, in the order of the events that first need them.
    std::map<RunKey, int> runOf;
    std::vector<std::vector<std::size_t>> eventsOfRun;
    for (std::size_t e = 0; e < plans.size(); ++e) {
        result.events[e].number = plans[e].number;
        if (!plans[e].used) continue;
        if (reachesBeyond(grid, plans[e])) result.beyondMap.push_back(plans[e].number);
        const RunKey key = runKeyOf(plans[e], settings);
        // emplace keeps the index already stored when the key is present. For example, used events
        // 1, 2 and 3 with keys A, B, A give runs [A, B], and run 0 serves events 1 and 3.
        auto [at, added] = runOf.emplace(key, static_cast<int>(result.runs.size()));
        if (added) {
            result.runs.push_back(RunSummary{key, {}, 0, 0, 0});
            eventsOfRun.emplace_back();
        }
        result.runs[at->second].events.push_back(plans[e].number);
        eventsOfRun[at->second].push_back(e);
        result.events[e].run = at->second;
    }

    CumulativeMap map(grid);
    // A skipped event's entry stays empty, and the loop after the runs relies on that to leave
    // skipped events out of eventDose.
    std::vector<std::vector<float>> eventMaps(plans.size());
    const int runs = static_cast<int>(result.runs.size());
    for (int r = 0; r < runs; ++r) {
        RunSummary& summary = result.runs[static_cast<std::size_t>(r)];
        observer.runStarted(r, runs, summary);
        const EngineRun run =
            runner.run(summary.key, [&](const ParallelProgress& progress) { observer.runProgress(r, runs, progress); });
        summary.hvlMmAl = run.hvlMmAl;
        summary.histories = run.histories;
        summary.seconds = run.seconds;
        result.histories += run.histories;
        const BatchMaps batches = run.batchDose();
        const auto [central, centralError] = run.centralDosePerGy();
        for (std::size_t e : eventsOfRun[static_cast<std::size_t>(r)]) {
            const EventPlan& plan = plans[e];
            // The incidence is rounded to single precision and widened back, so the placement uses
            // the angle as a float holds it.
            const Placement placement{plan.entry, plan.azimuthDeg, run.entryXCm(), plan.fieldTurnDeg,
                                      static_cast<double>(static_cast<float>(summary.key.incidenceDeg))};
            eventMaps[e] = map.add(resample(grid, placement), batches, plan.airKermaAtFsdGy);
            EventOutcome& outcome = result.events[e];
            // central is dose per Gy of air kerma at the FSD. An event with 0.2 Gy there and a
            // central value of 1.3 gets 0.26 Gy.
            outcome.entranceDoseGy = central * plan.airKermaAtFsdGy;
            outcome.entranceDoseSeGy = centralError * plan.airKermaAtFsdGy;
            outcome.hvlMmAl = run.hvlMmAl;
        }
        observer.runFinished(r, runs, summary);
    }

    result.dose = map.total();
    result.standardError = map.standardErrors();
    // The peak needs the summed map, and each event's share below needs the peak, so these steps
    // must keep this order.
    result.peak = findPeak(grid, result.dose, map);
    for (double threshold : kAreaThresholdsGy) result.areaAboveCm2.push_back(areaAbove(grid, result.dose, threshold));
    for (std::size_t e = 0; e < plans.size(); ++e) {
        if (eventMaps[e].empty()) continue;
        result.events[e].doseAtPeakGy = meanOverSquare(grid, eventMaps[e], result.peak);
        result.eventDose.push_back(std::move(eventMaps[e]));
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace velmora::rdsr
