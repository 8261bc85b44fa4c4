// Running a sweep: points handed out from a queue and recorded by the single
// writer of the progress file; the outputs written once every point is done.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/physics/interaction_data.h"
#include "tools/sweep/factors.h"
#include "tools/sweep/point_run.h"
#include "tools/sweep/progress_log.h"
#include "tools/sweep/provenance.h"
#include "tools/sweep/sweep_plan.h"

namespace velmora::sweep {

// The points of a sweep still to run, handed out in the sweep's order. Several
// workers (threads or processes) may draw from it; each finished record goes
// back to the one writer of the progress file.
class PointQueue {
public:
    PointQueue(const SweepPlan& plan, const std::vector<PointRecord>& done);
    std::optional<int> next();
    int remaining() const { return static_cast<int>(pending_.size() - taken_); }

private:
    std::vector<int> pending_;
    std::size_t taken_ = 0;
};

// Where points are computed. Alone, every point here, one after another; in an
// MPI job (mpi_point_workers.h) also on the other ranks, which the leader feeds
// from its queue.
class PointWorkers {
public:
    virtual ~PointWorkers() = default;
    // On the leader: takes point indices from `next` until it has none, computes
    // each with `compute` here or elsewhere, and hands every record to
    // `finished` as it arrives, on the calling thread.
    virtual void runAll(const std::function<std::optional<int>()>& next,
                        const std::function<PointRecord(int)>& compute,
                        const std::function<void(const PointRecord&)>& finished) {
        while (const std::optional<int> index = next()) finished(compute(*index));
    }
    // On the other processes: computes the points the leader sends until it
    // has no more.
    virtual void serve(const std::function<PointRecord(int)>& /*compute*/) {}
    // On the leader, after runAll or instead of it (when the sweep failed before
    // its points): every other process still serving is told to stop.
    virtual void release() {}
};

class SweepObserver {
public:
    virtual ~SweepObserver() = default;
    virtual void sweepStarted(int /*points*/, int /*alreadyDone*/, const ProgressHeader& /*progressFile*/) {}
    // Lines of the progress file that were refused (and moved to
    // progress.refused.jsonl), and whether it was written anew from the earlier
    // format; called before sweepStarted, only when either happened.
    virtual void progressFileRepaired(const std::string& /*path*/, const std::vector<RefusedLine>& /*refused*/,
                                      bool /*earlierFormat*/) {}
    virtual void pointStarted(const SweepPoint& /*point*/) {}
    virtual void pointProgress(const SweepPoint& /*point*/, const PointProgress& /*progress*/) {}
    virtual void pointFinished(const SweepPoint& /*point*/, const PointRecord& /*record*/, int /*done*/,
                               int /*points*/) {}
};

struct SweepOptions {
    std::string outputDirectory;
    int threads = 0;             // per point; 0: all cores
    bool keepMaps = false;       // a result file per point in maps/
    ExportFormats mapExports;    // and its arrays beside it
    std::optional<int> maxPoints;  // run at most this many points now, then stop
};

struct SweepProgress {
    std::vector<PointRecord> records;  // at the index of their point; index -1 where not yet run
    int resumed = 0;                   // points found in the progress file
    bool complete = false;
    ProgressHeader header;             // of the progress file: who started the sweep, and when
};

// The progress file's header for this plan and program, started now.
ProgressHeader progressHeader(const SweepPlan& plan);

// Creates the output folder (with its parents); throws InputError saying why
// it cannot be made (a file in its place, a link to a missing folder).
void makeOutputFolder(const std::string& path);

// Creates the output folder, opens (or resumes) its progress file and runs the
// points still missing on `workers`, appending each as it finishes. Records
// of the progress file that are not what this sweep's points give are refused
// (recordMismatch) and their points run again. The observer is called from one
// thread at a time. The caller holds the folder's OutputLock.
SweepProgress runSweepPoints(const SweepPlan& plan, const InteractionData& data, const SweepOptions& options,
                             SweepObserver& observer, PointWorkers& workers);
SweepProgress runSweepPoints(const SweepPlan& plan, const InteractionData& data, const SweepOptions& options,
                             SweepObserver& observer);

// The options of one point of the sweep (threads, and the map to keep).
PointRunOptions pointOptions(const SweepOptions& options, int index);

// The sub-folder of kept maps and the path of a point's map.
inline constexpr const char* kMapsFolder = "maps";
std::string mapPath(const std::string& outputDirectory, int index);

// Writes sweep.csv, the two correction tables, provenance.json and, when
// `png` is not empty, sweep.png, each atomically. `records` must be complete.
void writeSweepOutputs(const SweepPlan& plan, const std::vector<PointRecord>& records,
                       const std::vector<SweepRow>& rows, const RunFacts& facts, const std::string& png,
                       const std::string& outputDirectory);

}  // namespace velmora::sweep
