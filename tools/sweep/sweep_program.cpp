// The command line with CLI11, the console progress and the end of a sweep.
#include "tools/sweep/sweep_program.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include <CLI/CLI.hpp>

#include "engine/driver/process_group.h"
#include "formats/input_error.h"
#include "formats/text_file.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/output_lock.h"
#include "tools/sweep/outputs.h"
#include "tools/sweep/sweep_plot.h"
#include "tools/sweep/sweep_run.h"
#include "tools/xtubex/tables.h"

namespace velmora::sweep {

namespace {

// Rounds to whole seconds, then picks the two largest units: 3725.4 s gives "1 h 02 min", 125 s
// gives "2 min 05 s" and 42 s gives "42 s"; the seconds are dropped once the time reaches an hour.
std::string duration(double seconds) {
    const long total = std::lround(seconds);
    char text[48];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld h %02ld min", total / 3600, total / 60 % 60);
    } else if (total >= 60) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld s", total);
    }
    return text;
}

// Builds the full one-line description printed when a point finishes: beam settings, then
// geometry, then either the layered support and phantom or the plain couch thickness.
std::string pointLabel(const SweepPlan& plan, const SweepPoint& point) {
    const xtubex::BeamSettings& s = plan.beams[point.beam].settings;
    std::string label = numberText(s.tubeVoltageKV) + " kV, " + numberText(s.aluminiumMm) + " mm Al, " +
                        numberText(s.copperMm) + " mm Cu";
    // Anode angle and ripple are named only when the sweep file lists more than one value, because
    // otherwise every point shares them and they add nothing.
    if (plan.file.anodeAngleDeg.size() > 1) label += ", anode " + numberText(s.anodeAngleDeg) + " deg";
    if (plan.file.ripplePercent.size() > 1) label += ", ripple " + numberText(s.ripplePercent) + " %";
    // The field side is looked up through the point's grid position, and the suffix says whether
    // that size is taken at the skin or at the FID.
    label += " | FID " + numberText(point.fidCm) + ", FSD " + numberText(point.fsdCm) + ", field " +
             numberText(plan.file.fieldSideCm.values[point.at[kFieldSide]]) +
             (plan.file.fieldAtSurface ? " cm at skin" : " cm at FID") + " | " + numberText(point.incidenceDeg) + " deg | ";
    if (plan.file.layered) {
        label += "support " + point.supportName + " | " + point.phantom.material + " " +
                 numberText(point.phantom.widthCm) + " x " + numberText(point.phantom.thicknessCm) + " cm, dose to " +
                 doseToName(point.phantom.doseTo);
    } else {
        label += "couch " + numberText(point.couchCm) + " cm";
    }
    return label;
}

// The largest quadrature bound of the points' exact primaries: kept from the
// runs of this process, computed again (a second or so a point, on one
// thread) only for points resumed from the progress file or run elsewhere.
double largestPrimaryBound(const SweepPlan& plan, const InteractionData& data,
                           const std::vector<PointRecord>& records, std::ostream& out) {
    // Starts at 0, so an empty record list yields 0.
    double largest = 0;
    int missing = 0;
    for (const PointRecord& record : records) {
        if (record.primaryQuadratureBound) {
            largest = std::max(largest, *record.primaryQuadratureBound);
        } else {
            ++missing;
        }
    }
    // When every record already carries its bound, nothing is recomputed and no message is
    // printed.
    if (missing == 0) return largest;
    out << "Computing the exact primary's quadrature bound of " << missing
        << (missing == 1 ? " point" : " points") << " not run here, for provenance.json." << std::endl;
    for (const PointRecord& record : records) {
        // Only the records without a stored bound are recomputed, by index, and merged into the
        // running maximum.
        if (!record.primaryQuadratureBound) largest = std::max(largest, regionPrimary(plan, data, record.index).bound);
    }
    return largest;
}

// Points done, the current point, and the time left from this run's pace.
class ConsoleProgress : public SweepObserver {
public:
    // Keeps references to the plan and the streams, so both must outlive the observer; in
    // runAsLeader they do.
    ConsoleProgress(const SweepPlan& plan, const ProgramStreams& streams) : plan_(plan), streams_(streams) {}

    // Shows at most the first 10 refused lines and then a count of the rest, so a badly damaged
    // progress file cannot flood the console.
    void progressFileRepaired(const std::string& path, const std::vector<RefusedLine>& refused,
                              bool earlierFormat) override {
        constexpr std::size_t kShown = 10;
        for (std::size_t i = 0; i < refused.size() && i < kShown; ++i) {
            streams_.out << "Refused: \"" << printableText(path) << "\", line " << refused[i].line << ": "
                         << printableText(refused[i].reason) << std::endl;
        }
        if (refused.size() > kShown) streams_.out << "... and " << refused.size() - kShown << " more lines." << std::endl;
        if (!refused.empty()) {
            streams_.out << "The refused lines were moved to " << kRefusedRecordsFileName
                         << "; their points run again, the other records are kept." << std::endl;
        }
        if (earlierFormat) {
            streams_.out << "Note: the progress file was written by an earlier version, without checksums; its "
                            "records were checked and written anew with them."
                         << std::endl;
        }
    }
    // The clock starts here, so the pace in timeLeft covers only this run and not the resumed
    // points; done_ begins at the count already in the progress file.
    void sweepStarted(int points, int alreadyDone, const ProgressHeader& progressFile) override {
        points_ = points;
        done_ = alreadyDone;
        start_ = std::chrono::steady_clock::now();
        if (alreadyDone > 0) {
            streams_.out << "Resuming: " << alreadyDone << " of " << points
                         << " points are in the progress file, begun " << printableText(progressFile.startedUtc)
                         << "." << std::endl;
            // Warns when the resumed records came from a different program identity than the one
            // now running.
            if (progressFile.program != programIdentity()) {
                streams_.out << "Note: those points were computed by " << printableText(progressFile.program)
                             << ", this is " << programIdentity() << "; provenance.json names both." << std::endl;
            }
        }
    }
    // Builds the short label once per point, to be reused by every status line of that point.
    void pointStarted(const SweepPoint& point) override {
        const xtubex::BeamSettings& s = plan_.beams[point.beam].settings;
        brief_ = numberText(s.tubeVoltageKV) + " kV " + numberText(s.copperMm) + " Cu, " +
                 numberText(point.fieldAtSurfaceCm) + " cm, " + numberText(point.incidenceDeg) + " deg, " +
                 (plan_.file.layered ? point.supportName : "couch " + numberText(point.couchCm));
    }
    // One status line, rewritten in place; kept short so that it does not wrap.
    void pointProgress(const SweepPoint&, const PointProgress& progress) override {
        // Without a terminal the carriage-return rewrites would pile up in a log, so in-progress
        // lines are skipped there and only finished points are printed.
        if (!streams_.terminal) return;
        char text[160];
        // The round is shown counting from one, histories are shown in millions, and the standard
        // error is left out while it is not yet positive.
        std::snprintf(text, sizeof text, ": round %d, %.2f M%s, %s", progress.round + 1,
                      1e-6 * static_cast<double>(progress.historiesDone),
                      progress.relativeStandardError > 0
                          ? (", se " + fixedPercent(progress.relativeStandardError)).c_str()
                          : "",
                      duration(progress.seconds).c_str());
        const std::string left = timeLeft();
        // timeLeft returns " | about X left"; substr(9) drops the nine characters " | about ", so
        // "~5 min 03 s left | " comes before the brief label.
        std::string line = counter(done_ + 1) + (left.empty() ? "" : "~" + left.substr(9) + " | ") + brief_ + text;
        // Cut to 79 characters so the line never wraps, since '\r' can only overwrite the current
        // terminal row.
        if (line.size() > kStatusWidth) line.resize(kStatusWidth);
        // Pads with spaces up to the previous line's length so that no tail of a longer earlier
        // status line stays visible.
        if (line.size() < shown_) line.append(shown_ - line.size(), ' ');
        shown_ = line.size();
        streams_.out << '\r' << line << std::flush;
    }
    // done comes from the sweep and already includes resumed and other processes' points; the last
    // argument is not used.
    void pointFinished(const SweepPoint& point, const PointRecord& record, int done, int) override {
        done_ = done;
        ++runThisTime_;
        // Reports the surface total at index 0; the relative error falls back to 0 when the total
        // is not positive, which avoids a division by zero.
        const double total = record.surface.value(0), error = record.surface.standardError(0);
        char text[200];
        std::snprintf(text, sizeof text, ": %.4f +- %.4f (%s), %d round%s, %lld histories, %s", total, error,
                      fixedPercent(total > 0 ? error / total : 0).c_str(), record.rounds,
                      record.rounds == 1 ? "" : "s", static_cast<long long>(record.histories),
                      duration(record.seconds).c_str());
        // The point may have run on another process: its own label, not the current one's.
        std::string line = counter(done) + pointLabel(plan_, point) + text + timeLeft();
        // Padding is needed only on a terminal, where this line overwrites the last status line.
        if (streams_.terminal && line.size() < shown_) line.append(shown_ - line.size(), ' ');
        // After endl the cursor is on a fresh row, so there is nothing left to overwrite.
        shown_ = 0;
        streams_.out << (streams_.terminal ? "\r" : "") << line << std::endl;
    }

private:
    static std::string fixedPercent(double fraction) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f %%", 100 * fraction);
        return text;
    }
    // Pads the current number to the width of the total: with 1200 points, point 37 prints as "[
    // 37/1200] ".
    std::string counter(int number) const {
        const int width = static_cast<int>(std::to_string(points_).size());
        char text[48];
        std::snprintf(text, sizeof text, "[%*d/%d] ", width, number, points_);
        return text;
    }
    // Extrapolates from the average time per point finished in this run: 10 points in 600 s with
    // 50 left gives 3000 s, "about 50 min 00 s left"; it is empty before the first finish and when
    // nothing remains.
    std::string timeLeft() const {
        if (runThisTime_ == 0) return "";
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const int left = points_ - done_;
        if (left <= 0) return "";
        return " | about " + duration(elapsed / runThisTime_ * left) + " left";
    }

    const SweepPlan& plan_;
    const ProgramStreams& streams_;
    std::chrono::steady_clock::time_point start_;
    static constexpr std::size_t kStatusWidth = 79;
    std::string brief_;
    // done_ counts every finished point including resumed ones, while runThisTime_ counts only
    // those finished since sweepStarted, which is the pace timeLeft needs.
    int points_ = 0, done_ = 0, runThisTime_ = 0;
    // Length of the last status line written with '\r', or 0 once a full line has ended the row.
    std::size_t shown_ = 0;
};

// Prints the plan summary used by both --check and a real run, with geometries per beam taken as
// points divided by beams.
void describePlan(const SweepPlan& plan, int threads, std::ostream& out) {
    const RunSettings& run = plan.file.run;
    const std::size_t beams = plan.beams.size();
    out << "Sweep \"" << plan.file.name << "\" (" << plan.fileName << "): " << plan.points.size() << " points, "
        << beams << " beam" << (beams == 1 ? "" : "s") << " x " << plan.points.size() / beams << " geometr"
        << (plan.points.size() / beams == 1 ? "y" : "ies") << ".\n";
    out << "Estimator " << estimatorName(run.estimator) << ", scored in " << numberText(run.surfaceLayerCm)
        << " cm at the surface and in 0.2 cm; ";
    // Either a fixed history count or rounds until a target error; in the second case the target
    // and the maximum are dereferenced without a check, so the plan must set both whenever
    // histories is unset.
    if (run.histories) {
        out << *run.histories << " histories per point";
    } else {
        out << "rounds of " << run.roundHistories << " histories until the surface total's standard error is "
            << numberText(100 * *run.targetRelativeSe) << " % (at most " << *run.maxHistories << ")";
    }
    out << "; " << threads << " thread" << (threads == 1 ? "" : "s") << ".\n";
    for (const PlannedBeam& beam : plan.beams) {
        char text[200];
        std::snprintf(text, sizeof text, "  %s kV, %s mm Al, %s mm Cu: HVL1 %.3f mm Al (%.4f mm Cu), h %.3f\n",
                      numberText(beam.settings.tubeVoltageKV).c_str(), numberText(beam.settings.aluminiumMm).c_str(),
                      numberText(beam.settings.copperMm).c_str(), beam.quality.hvl1MmAl, beam.quality.hvl1MmCu,
                      beam.h);
        out << text;
    }
    out << std::flush;
}

// The leader's part: runs (or resumes) the points through `workers`, then
// writes the outputs; returns the exit status.
int runAsLeader(const SweepPlan& plan, const InteractionData& data, const SweepOptions& options, RunFacts facts,
                std::chrono::steady_clock::time_point started, int maxPoints, const std::string& outputDirectory,
                const ProgramStreams& streams, PointWorkers& workers) {
    ConsoleProgress console(plan, streams);
    try {
        // One writer per folder, from the first record to the last output.
        makeOutputFolder(outputDirectory);
        // The lock lives until the try block ends, so it covers the progress records, the derived
        // rows and every output file.
        const OutputLock lock(outputDirectory);
        // A file system without locks is not an error; the sweep goes on after a warning.
        if (!lock.held()) {
            streams.out << "Note: the file system of " << printableText(outputDirectory)
                        << " keeps no locks; make sure that no other sweep writes to this folder." << std::endl;
        }
        const SweepProgress progress = runSweepPoints(plan, data, options, console, workers);
        facts.pointsResumed = progress.resumed;
        facts.sweepStartedUtc = progress.header.startedUtc;
        facts.progressWrittenBy = progress.header.program;
        // A sweep stopped by --max-points exits with status 0; the points left are counted as the
        // records whose index is still negative.
        if (!progress.complete) {
            int left = 0;
            for (const PointRecord& record : progress.records) left += record.index < 0;
            streams.out << "Stopped after --max-points " << maxPoints << "; " << left
                        << " points left. Run the same command again to continue." << std::endl;
            return 0;
        }
        // Absorption data are parsed from the third embedded engine table and used only for
        // deriving the rows.
        const EnergyAbsorption absorption =
            parseEnergyAbsorption(embeddedEngineTables()[2].bytes, embeddedEngineTables()[2].name);
        const std::vector<SweepRow> rows = deriveRows(plan, progress.records, absorption, data.crossSections);
        // The quadrature bound is recorded only for the next-event estimator; for other estimators
        // facts keeps whatever value it arrived with.
        if (plan.file.run.estimator == Estimator::nextEvent) {
            facts.primaryQuadratureBound = largestPrimaryBound(plan, data, progress.records, streams.out);
        }
        facts.finishedUtc = utcNow();
        // Wall time is measured from before the sweep file was read, so it includes planning as
        // well as the points.
        facts.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The plot PNG is rendered before writing, so every output of a complete sweep is produced
        // in the same call.
        writeSweepOutputs(plan, progress.records, rows, facts, sweepPlotPng(plan, rows), outputDirectory);
        streams.out << "All " << plan.points.size() << " points done (" << duration(facts.wallSeconds)
                    << " in this run). Wrote " << kSweepCsvName << ", " << kMediumAndBackscatterName << ", "
                    << kTableAndPadName << ", " << kProvenanceName << " and " << kPlotName << " to "
                    << outputDirectory << "." << std::endl;
        const SweepFile& f = plan.file;
        // The medium and backscatter file has no columns for these four settings, so a warning
        // follows whenever any of them takes more than one value.
        if (f.fidCm.size() > 1 || f.fsdCm.size() > 1 || f.anodeAngleDeg.size() > 1 || f.ripplePercent.size() > 1) {
            streams.out << "Note: " << kMediumAndBackscatterName
                        << " holds rows that differ only in FID, FSD, anode angle or ripple, which its columns "
                           "cannot tell apart; sweep.csv names them."
                        << std::endl;
        }
    } catch (const std::exception& error) {
        // Any standard exception in the leader's part ends with status 1; input errors are caught
        // earlier and give status 2.
        streams.err << "velmora-sweep: " << printableText(error.what()) << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace

// Runs as a single process, with one ProcessGroup and locally held workers.
int runSweepProgram(const std::vector<std::string>& arguments, const ProgramStreams& streams) {
    ProcessGroup alone;
    PointWorkers here;
    return runSweepProgram(arguments, streams, alone, here);
}

int runSweepProgram(const std::vector<std::string>& arguments, const ProgramStreams& streams, ProcessGroup& group,
                    PointWorkers& workers) {
    CLI::App app{"velmora-sweep: runs a grid of beams and geometries through the dose engine and writes "
                 "backscatter, couch and oblique-incidence factors for skin-dose mapping.",
                 "velmora-sweep"};
    app.set_version_flag("--version", programIdentity());
    std::string sweepPath, outputDirectory;
    // -1 marks an option that was not given: threads then come from the sweep file and maxPoints
    // leaves the sweep unbounded.
    int threads = -1, maxPoints = -1;
    bool keepMaps = false, check = false;
    app.add_option("sweep", sweepPath, "the sweep file (TOML)")->required();
    app.add_option("--out", outputDirectory, "output folder (created; a sweep stopped there resumes)");
    app.add_option("--threads", threads, "threads per point, 0 = all cores (overrides run.threads)")
        ->check(CLI::Range(0, 4096));
    app.add_flag("--keep-maps", keepMaps, "also write each point's dose map (maps/point-NNNN.ddat)");
    std::string exportList;
    app.add_option("--export", exportList,
                   "with --keep-maps: also write each map as maps/point-NNNN.npz (npz) and/or MetaImage "
                   "maps/point-NNNN.QUANTITY.mhd + .raw (mhd); LIST is npz, mhd or npz,mhd")
        ->type_name("LIST")
        ->check([](const std::string& list) {
            // A validator returns an empty string for a valid value and the error message
            // otherwise, so export formats are checked at parse time.
            try {
                parseExportFormats(list);
                return std::string();
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
        });
    app.add_option("--max-points", maxPoints, "run at most N points now, then stop (resume later)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    app.add_flag("--check", check, "check the sweep file and list its beams; run nothing");
    try {
        // The vector overload of parse takes the arguments in reverse order, last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
        // --out is checked after parsing because whether it is required depends on --check.
        if (!check && outputDirectory.empty()) throw CLI::RequiredError("--out");
        if (!exportList.empty() && !keepMaps) throw CLI::RequiresError("--export", "--keep-maps");
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error, streams.out, streams.err);
        // Help and version requests exit with 0; any real parse error becomes exit status 2.
        return status == 0 ? 0 : 2;
    }

    const auto started = std::chrono::steady_clock::now();
    RunFacts facts = machineFacts();
    facts.startedUtc = utcNow();
    // Every process reads and checks the sweep file; they stop together, with one message.
    SweepPlan plan;
    InteractionData data;
    std::optional<std::string> failure;
    // Only InputError is turned into a reported failure here; other exceptions propagate out of
    // the program.
    try {
        const xtubex::SpectrumModel model(xtubex::loadEmbeddedTables());
        plan = planSweep(readWholeFile(sweepPath), sweepPath, model);
        data = engineInteractionData();
    } catch (const InputError& error) {
        failure = error.what();
    }
    // Every process learns the first failure in the group, so they all stop together and only one
    // message is printed.
    failure = group.firstFailure(failure);
    // The processes of a job must run one sweep: the same file, data and program.
    if (!failure && group.size() > 1) {
        failure = firstInputDifference(group, {{"sweep file \"" + plan.fileName + "\"", sweepInputSha256(plan.text, plan.file)},
                                               {"set of data tables", dataFingerprint()},
                                               {"build (" + programIdentity() + ")", sha256Hex(programIdentity())}});
    }
    if (failure) {
        streams.err << "velmora-sweep: " << printableText(*failure) << std::endl;
        return 2;
    }
    // The command line overrides run.threads, and 0 means all cores: with no --threads,
    // run.threads 0 and 16 hardware threads, 16 are used; hardware_concurrency may report 0, hence
    // the floor of 1.
    const int requested = threads >= 0 ? threads : plan.file.run.threads;
    facts.threads = requested > 0 ? requested : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    facts.processes = group.size();
    streams.out << programIdentity() << "\n";
    describePlan(plan, facts.threads, streams.out);
    if (group.size() > 1) {
        streams.out << group.size() << " processes share the points; this one (rank 0) writes the files."
                    << std::endl;
    }
    // --check stops here, after the plan and beam qualities have been printed, and no output
    // folder is needed.
    if (check) {
        streams.out << "The sweep file is valid; nothing was run." << std::endl;
        return 0;
    }

    SweepOptions options;
    options.outputDirectory = outputDirectory;
    options.threads = facts.threads;
    options.keepMaps = keepMaps;
    if (!exportList.empty()) options.mapExports = parseExportFormats(exportList);
    // maxPoints stays unset unless --max-points was given, which the range check keeps at 1 or
    // more.
    if (maxPoints > 0) options.maxPoints = maxPoints;
    // Other processes only run the points the leader hands out, then return the leader's status.
    if (!group.leads()) {
        workers.serve([&](int index) { return runPoint(plan, data, index, pointOptions(options, index), {}); });
        return group.shareFromLeader(0);
    }
    const int status = runAsLeader(plan, data, options, facts, started, maxPoints, outputDirectory, streams, workers);
    workers.release();  // whatever happened, the others stop asking for points
    // Every process returns the leader's status, so the whole job exits with one code.
    return group.shareFromLeader(status);
}

}  // namespace velmora::sweep
