// The loop over a sweep's points and the writing of its outputs.
#include "tools/sweep/sweep_run.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "formats/input_error.h"
#include "formats/text_file.h"
#include "tools/sweep/outputs.h"

namespace velmora::sweep {

namespace {

// Joins with the platform's separator through std::filesystem; an empty directory gives just the
// name.
std::string joinPath(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).string();
}

}  // namespace

void makeOutputFolder(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status looks at the link itself and status follows it, so only a link whose target
    // is missing is caught here, with a clearer message than create_directories would give.
    if (fs::is_symlink(fs::symlink_status(path, error)) && !fs::exists(fs::status(path, error))) {
        throw InputError(path, 0, "", "is a symbolic link to a folder that does not exist");
    }
    // The probes above may leave an error in the code; it is cleared so that only
    // create_directories' own failure counts below.
    error.clear();
    fs::create_directories(path, error);
    // A path that already exists may not be a folder, so is_directory confirms the result; the
    // message comes from the error code when one was set, otherwise it says a non-folder is in the
    // way.
    if (error || !fs::is_directory(path, error)) {
        throw InputError(path, 0, "", error ? error.message() : "exists and is not a folder");
    }
}

// One flag per point marks those with a record; records left at index -1 are skipped. For example,
// with 5 points and records for 1 and 3, the pending order is 0, 2, 4.
PointQueue::PointQueue(const SweepPlan& plan, const std::vector<PointRecord>& done) {
    std::vector<bool> recorded(plan.points.size(), false);
    for (const PointRecord& record : done) {
        if (record.index >= 0) recorded[record.index] = true;
    }
    for (const SweepPoint& point : plan.points) {
        if (!recorded[point.index]) pending_.push_back(point.index);
    }
}

// taken_ only grows, so each index is handed out at most once; the queue has no lock of its own,
// and runSweepPoints calls it under its mutex.
std::optional<int> PointQueue::next() {
    if (taken_ >= pending_.size()) return std::nullopt;
    return pending_[taken_++];
}

ProgressHeader progressHeader(const SweepPlan& plan) {
    return ProgressHeader{sha256Hex(plan.text), dataFingerprint(), programIdentity(),
                          static_cast<int>(plan.points.size()), utcNow()};
}

std::string mapPath(const std::string& outputDirectory, int index) {
    std::string name = pointMapName(index);
    // Trailing blanks of the name are cut off; on an all-blank name find_last_not_of gives npos,
    // npos + 1 wraps to 0, and erase empties it.
    name.erase(name.find_last_not_of(' ') + 1);
    return joinPath(joinPath(outputDirectory, kMapsFolder), name);
}

// Without keepMaps the map path and exports keep PointRunOptions' defaults, so no map is written.
PointRunOptions pointOptions(const SweepOptions& options, int index) {
    PointRunOptions point;
    point.threads = options.threads;
    if (options.keepMaps) {
        point.mapPath = mapPath(options.outputDirectory, index);
        point.mapExports = options.mapExports;
    }
    return point;
}

// A plain PointWorkers runs each point in turn on this thread through its default runAll.
SweepProgress runSweepPoints(const SweepPlan& plan, const InteractionData& data, const SweepOptions& options,
                             SweepObserver& observer) {
    PointWorkers alone;
    return runSweepPoints(plan, data, options, observer, alone);
}

SweepProgress runSweepPoints(const SweepPlan& plan, const InteractionData& data, const SweepOptions& options,
                             SweepObserver& observer, PointWorkers& workers) {
    // The folders must exist before the progress file inside them is opened.
    makeOutputFolder(options.outputDirectory);
    if (options.keepMaps) makeOutputFolder(joinPath(options.outputDirectory, kMapsFolder));
    // The log checks each earlier record with recordMismatch against this plan and data; refused
    // records are left out of records().
    ProgressLog log(joinPath(options.outputDirectory, kProgressFileName), progressHeader(plan),
                    [&](const PointRecord& record) { return recordMismatch(plan, data, record); });
    // The observer hears of a repair only when a line was refused or the file was rewritten, and
    // always before sweepStarted.
    if (!log.refused().empty() || log.rewroteEarlierFormat()) {
        observer.progressFileRepaired(log.path(), log.refused(), log.rewroteEarlierFormat());
    }

    const int points = static_cast<int>(plan.points.size());
    SweepProgress progress;
    // Every point starts with a default record, which stands for a point not yet run; the log's
    // records then fill their own slots.
    progress.records.assign(plan.points.size(), PointRecord{});
    for (const PointRecord& record : log.records()) progress.records[record.index] = record;
    progress.resumed = static_cast<int>(log.records().size());
    progress.header = log.header();
    int done = progress.resumed;
    observer.sweepStarted(points, done, log.header());

    // Points may be computed on another thread than the one that records them.
    std::mutex mutex;
    // The queue is built from the accepted records only, so the points of refused records are run
    // again.
    PointQueue queue(plan, log.records());
    int handedOut = 0;
    // maxPoints limits the points handed out in this call, not the total. With 10 pending and
    // maxPoints 3, three indices are handed out, then nullopt, and complete stays false.
    const auto next = [&]() -> std::optional<int> {
        std::lock_guard lock(mutex);
        if (options.maxPoints && handedOut >= *options.maxPoints) return std::nullopt;
        const std::optional<int> index = queue.next();
        if (index) ++handedOut;
        return index;
    };
    // runPoint itself runs outside the lock, so points can compute in parallel; only the observer
    // calls are serialised, which keeps the observer on one thread at a time.
    const auto compute = [&](int index) {
        const SweepPoint& point = plan.points[index];
        {
            std::lock_guard lock(mutex);
            observer.pointStarted(point);
        }
        return runPoint(plan, data, index, pointOptions(options, index), [&](const PointProgress& p) {
            std::lock_guard lock(mutex);
            observer.pointProgress(point, p);
        });
    };
    // Appending to the log, storing the record and counting happen under one lock, so the progress
    // file has a single writer even when records arrive from several threads.
    const auto finished = [&](const PointRecord& record) {
        std::lock_guard lock(mutex);
        log.append(record);
        progress.records[record.index] = record;
        ++done;
        observer.pointFinished(plan.points[record.index], record, done, points);
    };
    workers.runAll(next, compute, finished);
    // Complete only when the resumed points plus those finished now cover every point.
    progress.complete = done == points;
    return progress;
}

void writeSweepOutputs(const SweepPlan& plan, const std::vector<PointRecord>& records,
                       const std::vector<SweepRow>& rows, const RunFacts& facts, const std::string& png,
                       const std::string& outputDirectory) {
    // The folder is made again here, so the outputs can be written without runSweepPoints having
    // run first.
    makeOutputFolder(outputDirectory);
    writeFileAtomically(joinPath(outputDirectory, kSweepCsvName), sweepCsv(rows));
    writeFileAtomically(joinPath(outputDirectory, kMediumAndBackscatterName), mediumAndBackscatterCsv(rows));
    writeFileAtomically(joinPath(outputDirectory, kTableAndPadName), tableAndPadCsv(plan.file.name, rows));
    // An empty png leaves no plot file; any sweep.png already in the folder stays as it is.
    if (!png.empty()) writeFileAtomically(joinPath(outputDirectory, kPlotName), png);
    writeFileAtomically(joinPath(outputDirectory, kProvenanceName), provenanceJson(plan, records, facts));
}

}  // namespace velmora::sweep
