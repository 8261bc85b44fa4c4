// The command line with CLI11, the console summary and progress, the outputs.
#include "tools/rdsr/rdsr_program.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include <CLI/CLI.hpp>

#include "formats/input_error.h"
#include "formats/text_file.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/rdsr/exam_outputs.h"
#include "tools/rdsr/rdsr_reader.h"
#include "tools/rdsr/skin_map_plot.h"
#include "tools/sweep/build_info.h"
#include "tools/xtubex/tables.h"

namespace velmora::rdsr {

namespace {

std::string programIdentity() {
    return std::string("velmora-rdsr ") + sweep::buildVersion() + " (" + sweep::buildCommit() + ")";
}

// Rounds to whole seconds for the minute and hour forms: 3725 s gives "1 h 02 min", 75 s gives "1
// min 15 s" and 42.4 s gives "42 s". Under 10 s one decimal is kept, as in "3.4 s".
std::string duration(double seconds) {
    const long total = std::lround(seconds);
    char text[48];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld h %02ld min", total / 3600, total / 60 % 60);
    } else if (total >= 60) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
    } else if (seconds >= 10) {
        std::snprintf(text, sizeof text, "%ld s", total);
    } else {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    }
    return text;
}

// fraction is a share of one, so 0.1234 gives "12.3 %" with the default single decimal.
std::string percent(double fraction, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f %%", decimals, 100 * fraction);
    return text;
}

// Up to seven numbers are listed in full. With more, the first six are followed by the count, so
// ten numbers give "1,2,3,4,5,6 ... (10)".
std::string eventList(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (k == 6 && numbers.size() > 7) return text + " ... (" + std::to_string(numbers.size()) + ")";
        text += (k ? "," : "") + std::to_string(numbers[k]);
    }
    return text;
}

// Copper is shown only when it is positive, and the extra filter only when it has a name, e.g. "70
// kV 3 Al 0.1 Cu, 20 deg, FSD 60, field 10".
std::string runLabel(const RunKey& key) {
    std::string label = numberText(key.kvpKv) + " kV " + numberText(key.aluminiumMm) + " Al";
    if (key.copperMm > 0) label += " " + numberText(key.copperMm) + " Cu";
    if (!key.extraFilter.empty()) label += " " + numberText(key.extraFilterMm) + " " + key.extraFilter;
    label += ", " + numberText(key.incidenceDeg) + " deg, FSD " + numberText(key.fsdCm) + ", field " +
             numberText(key.fieldCm);
    return label;
}

// Runs done, the current run, and the time left from this run's pace.
class ConsoleProgress : public ExamObserver {
public:
    // The clock starts at construction, so timeLeft measures the pace over every run this observer
    // sees, not just the current one.
    ConsoleProgress(const ProgramStreams& streams, std::string prefix) : streams_(streams), prefix_(std::move(prefix)) {
        start_ = std::chrono::steady_clock::now();
    }

    void runStarted(int run, int runs, const RunSummary& summary) override {
        // Kept for the progress lines and the finished line of the same run.
        label_ = counter(run + 1, runs) + "events " + eventList(summary.events) + ": " + runLabel(summary.key);
    }
    void runProgress(int run, int runs, const ParallelProgress& progress) override {
        // Nothing is drawn without a terminal, and a total of zero or less would leave the
        // fraction undefined.
        if (!streams_.terminal || progress.historiesTotal <= 0) return;
        const double fraction = static_cast<double>(progress.historiesDone) / progress.historiesTotal;
        // run + fraction counts runs that are partly done: halfway through the second of four runs
        // gives 1.5.
        std::string line = label_ + " " + percent(fraction, 0) + timeLeft(run + fraction, runs);
        if (line.size() > kStatusWidth) line.resize(kStatusWidth);
        // The carriage return only moves the cursor back, so a line shorter than the one before is
        // padded with spaces to cover the old tail.
        if (line.size() < shown_) line.append(shown_ - line.size(), ' ');
        shown_ = line.size();
        streams_.out << '\r' << line << std::flush;
    }
    void runFinished(int run, int runs, const RunSummary& summary) override {
        std::string line = label_ + ": HVL " + numberText(summary.hvlMmAl, 3) + " mm Al, " +
                           duration(summary.seconds) + timeLeft(run + 1.0, runs);
        if (streams_.terminal && line.size() < shown_) line.append(shown_ - line.size(), ' ');
        // The finished line ends with a newline, so the next run's status starts on a fresh line.
        // Without a terminal, this is the only line each run writes.
        shown_ = 0;
        streams_.out << (streams_.terminal ? "\r" : "") << line << std::endl;
    }

private:
    std::string counter(int number, int total) const {
        // The number is padded to the width of the total, so run 3 of 12 gives "[ 3/12] " after
        // the prefix.
        const int width = static_cast<int>(std::to_string(total).size());
        char text[64];
        std::snprintf(text, sizeof text, "%s[%*d/%d] ", prefix_.c_str(), width, number, total);
        return text;
    }
    std::string timeLeft(double runsDone, int runs) const {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // The estimate is elapsed / runsDone * (runs - runsDone), so 60 s for 1.5 of 4 runs gives
        // 100 s, shown as "1 min 40 s". It is left out below 0.05 runs done and once every run is
        // done.
        if (runsDone <= 0.05 || runsDone >= runs) return "";
        return " | about " + duration(elapsed / runsDone * (runs - runsDone)) + " left";
    }

    // Progress lines are cut to this many characters; finished lines are not cut.
    static constexpr std::size_t kStatusWidth = 99;
    // Held by reference, so the ProgramStreams passed in must outlive the observer.
    const ProgramStreams& streams_;
    std::string prefix_;
    std::string label_;
    std::chrono::steady_clock::time_point start_;
    std::size_t shown_ = 0;
};

void describeReport(const DoseReport& report, const std::vector<EventPlan>& plans, std::ostream& out) {
    // The device observer's model stands in when the report names no model.
    const std::string model = report.model.empty() ? report.observerModel : report.model;
    out << "Report: " << std::filesystem::path(report.fileName).filename().string() << ": " << report.manufacturer
        << (model.empty() ? "" : " " + model) << ", " << report.transferSyntax
        << (report.studyDate.empty() ? "" : ", study " + report.studyDate) << "\n";
    for (const std::string& note : report.readerNotes) out << "  read: " << note << "\n";
    int used = 0;
    // used is a bool, so each used plan adds exactly one.
    for (const EventPlan& plan : plans) used += plan.used;
    out << "Events: " << plans.size() << ", used " << used << ", skipped " << plans.size() - used;
    const auto reasons = skipReasons(plans);
    for (std::size_t k = 0; k < reasons.size(); ++k) {
        // Each pair from skipReasons is printed as its two parts separated by a space, the first
        // pair after a colon and the rest after commas.
        out << (k ? ", " : ": ") << reasons[k].first << " " << reasons[k].second;
    }
    out << "\n";
    const ReportTotals totals = reportTotals(report, plans);
    out << "Air kerma at the reference point: " << numberText(totals.airKermaGy, 4) << " Gy over the events";
    for (const PlaneTotals& plane : report.totals) {
        if (plane.doseRpGy) {
            // With one plane the total is called the report's own; with several, each plane is
            // named. Planes without a Dose (RP) are left out.
            out << (report.totals.size() > 1 ? "; " + plane.plane + " accumulated " : "; the report's accumulated total ")
                << numberText(*plane.doseRpGy, 4) << " Gy";
        }
    }
    out << "; the used events carry " << percent(totals.usedShare) << " of it. DAP " << numberText(totals.dapGyCm2, 4)
        << " Gy cm2.\n";
}

struct Outputs {
    std::string directory;
    // Joins a file name onto the output folder; with an empty directory the name is used as it
    // stands.
    std::string path(const char* name) const { return (std::filesystem::path(directory) / name).string(); }
};

std::string peakText(const Peak& peak) {
    char text[240];
    // The relative error is shown as 0 when the peak dose is not positive. The area is the
    // square's side squared, so a 1 cm square gives 1 cm2.
    std::snprintf(text, sizeof text, "%s Gy +- %s (%s) over %s cm2 at head %.1f cm, left %.1f cm",
                  numberText(peak.doseGy, 4).c_str(), numberText(peak.standardErrorGy, 2).c_str(),
                  percent(peak.doseGy > 0 ? peak.standardErrorGy / peak.doseGy : 0).c_str(),
                  numberText(peak.squareCm * peak.squareCm, 3).c_str(), peak.position.headCm, peak.position.leftCm);
    return text;
}

// The peak once more for each non-statistical input moved up and down.
std::vector<SensitivityCase> runSensitivity(const DoseReport& report, const DeviceSettings& base,
                                            const ExamResult& baseResult, const InteractionData& data,
                                            const xtubex::SpectrumModel& model, int threads,
                                            const ProgramStreams& streams) {
    // Each variant carries a full copy of the settings with one input moved.
    struct Variant {
        std::string parameter, change;
        DeviceSettings settings;
    };
    std::vector<Variant> variants;
    const auto add = [&](const std::string& parameter, double delta, const char* unit, auto&& apply) {
        // Every input yields two variants, up and then down, so the three inputs below give six
        // complete exams.
        for (const double sign : {1.0, -1.0}) {
            DeviceSettings moved = base;
            apply(moved, sign * delta);
            // The change text carries its sign, as "+2 cm" and "-2 cm" for a delta of 2.
            variants.push_back({parameter, (sign > 0 ? "+" : "-") + numberText(delta) + " " + unit, moved});
        }
    };
    add("skin depth below the isocentre", base.sensitivityTableHeightCm, "cm", [](DeviceSettings& s, double d) {
        // Both the height offset and the top's depth below the isocentre move by d. The depth
        // stops at 0, but the offset does not.
        s.heightOffsetCm += d;
        s.topBelowIsocenterCm = std::max(0.0, s.topBelowIsocenterCm + d);
    });
    add("inherent filtration", base.sensitivityInherentFiltrationMmAl, "mm Al",
        [](DeviceSettings& s, double d) { s.inherentFiltrationMmAl = std::max(0.0, s.inherentFiltrationMmAl + d); });
    add("support water-equivalent thickness", base.sensitivitySupportCm, "cm",
        [](DeviceSettings& s, double d) { s.supportWaterEquivalentCm = std::max(0.0, s.supportWaterEquivalentCm + d); });

    std::vector<SensitivityCase> cases;
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const Variant& variant = variants[v];
        // The events are planned again with the moved settings, since planEvents takes the
        // settings as input.
        const std::vector<EventPlan> plans = planEvents(report, variant.settings);
        const EventRunner runner(data, model, variant.settings, threads);
        ConsoleProgress progress(streams, "sensitivity " + std::to_string(v + 1) + "/" +
                                              std::to_string(variants.size()) + " ");
        // The base grid is kept so the moved map lines up cell by cell with the base map, which
        // meanOverSquare at the base peak depends on.
        const ExamResult result = runExam(plans, variant.settings, baseResult.grid, runner, progress);
        SensitivityCase c{variant.parameter, variant.change, result.peak.doseGy, result.peak.standardErrorGy,
                          result.peak.position, meanOverSquare(baseResult.grid, result.dose, baseResult.peak)};
        // The change is relative to the base peak: 2.1 Gy against 2.0 Gy gives "5.0 %". It shows
        // "-" when the base peak is 0.
        streams.out << "  " << variant.parameter << " " << variant.change << ": peak " << peakText(result.peak) << " ("
                    << (baseResult.peak.doseGy > 0 ? percent(c.peakGy / baseResult.peak.doseGy - 1.0) : "-") << ")"
                    << std::endl;
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

int runRdsrProgram(const std::vector<std::string>& arguments, const ProgramStreams& streams) {
    CLI::App app{"velmora-rdsr: takes an exam's X-ray radiation dose report (RDSR) through the Monte Carlo engine and "
                 "maps the cumulative dose on the skin that lies on the table, with its peak.",
                 "velmora-rdsr"};
    // --version prints the name, version and commit, and leaves through the parse-error path
    // below.
    app.set_version_flag("--version", programIdentity());
    std::string reportPath, settingsPath, outputDirectory;
    long long histories = 0;
    int threads = -1;
    bool sensitivity = false, check = false;
    app.add_option("report", reportPath, "the exam's dose report (DICOM SR)")->required();
    app.add_option("--out", outputDirectory, "output folder (created)");
    app.add_option("--settings", settingsPath, "device settings (TOML; see examples/devices/)");
    // Accepts 10^4 to 10^12 histories. The default 0 keeps run.histories from the settings.
    app.add_option("--histories", histories, "histories per engine run (overrides run.histories)")
        ->check(CLI::Range(10000LL, 1000000000000LL));
    // -1 means the option was not given, which keeps 0 free to mean all cores.
    app.add_option("--threads", threads, "threads, 0 = all cores (overrides run.threads)")->check(CLI::Range(0, 4096));
    app.add_flag("--sensitivity", sensitivity,
                 "run the peak again with the skin depth, the inherent filtration and the support moved");
    app.add_flag("--check", check, "read the report and plan its events; run nothing (events.csv when --out is given)");
    try {
        // CLI11's vector overload of parse expects the arguments in reverse order, last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
        // --out is required only without --check. Raising CLI11's own error gives the same message
        // and exit path as any other missing option.
        if (!check && outputDirectory.empty()) throw CLI::RequiredError("--out");
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error, streams.out, streams.err);
        // app.exit returns 0 for --help and --version; every other parse failure becomes exit
        // status 2.
        return status == 0 ? 0 : 2;
    }

    const auto started = std::chrono::steady_clock::now();
    DoseReport report;
    DeviceSettings settings;
    try {
        report = readDoseReport(reportPath);
        if (!settingsPath.empty()) settings = parseDeviceSettings(readWholeFile(settingsPath), settingsPath);
    } catch (const InputError& error) {
        // A report or settings file that cannot be read ends with status 2, like a command-line
        // error.
        streams.err << "velmora-rdsr: " << error.what() << std::endl;
        return 2;
    }
    if (histories > 0) settings.histories = histories;
    if (threads >= 0) settings.threads = threads;
    // hardware_concurrency may report 0, so at least one thread is always used.
    const int threadCount =
        settings.threads > 0 ? settings.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    streams.out << programIdentity() << "\n";
    const std::vector<EventPlan> plans = planEvents(report, settings);
    describeReport(report, plans, streams.out);
    streams.out << "Device settings: " << (settingsPath.empty() ? "built-in defaults" : settingsPath) << " ("
                << settings.name << "); support " << numberText(settings.supportWaterEquivalentCm)
                << " cm water-equivalent." << std::endl;

    const Outputs outputs{outputDirectory};
    try {
        if (!outputDirectory.empty()) std::filesystem::create_directories(outputDirectory);
        // In check mode nothing reaches the engine. events.csv is written without run columns, and
        // without --out nothing is written at all.
        if (check) {
            if (!outputDirectory.empty()) {
                writeFileAtomically(outputs.path(kEventsCsvName), eventsCsv(report, plans, nullptr));
                streams.out << "Wrote " << outputs.path(kEventsCsvName) << "; nothing was run." << std::endl;
            } else {
                streams.out << "The report was read; nothing was run." << std::endl;
            }
            return 0;
        }
        // Each output name is probed before any engine run starts. Any exception thrown here ends
        // the program with status 1.
        for (const char* name : {kEventsCsvName, kSummaryName, kMapPictureName, kMapArchiveName, kMapImageName,
                                 kMapErrorImageName}) {
            probeOutputFile(outputs.path(name));
        }
    } catch (const std::exception& error) {
        streams.err << "velmora-rdsr: " << error.what() << std::endl;
        return 1;
    }

    try {
        const InteractionData data = engineInteractionData();
        const xtubex::SpectrumModel model(xtubex::loadEmbeddedTables());
        // The grid is fixed from the plans before any run; runExam and every sensitivity variant
        // use this same grid.
        const MapGrid grid = gridFor(plans, settings);
        const EventRunner runner(data, model, settings, threadCount);
        int used = 0;
        for (const EventPlan& plan : plans) used += plan.used;
        {
            // Counts the distinct run keys the same way runExam groups them, only for the console
            // line below.
            std::map<RunKey, int> distinct;
            for (const EventPlan& plan : plans) {
                if (plan.used) ++distinct[runKeyOf(plan, settings)];
            }
            streams.out << "Engine: " << distinct.size() << " run" << (distinct.size() == 1 ? "" : "s") << " for "
                        << used << " event" << (used == 1 ? "" : "s") << ", " << numberText(settings.histories)
                        << " histories each, track-length estimate in the " << numberText(settings.layerCm)
                        << " cm skin layer, " << threadCount << " thread" << (threadCount == 1 ? "" : "s") << "."
                        << std::endl;
        }
        ConsoleProgress progress(streams, "");
        const ExamResult result = runExam(plans, settings, grid, runner, progress);
        if (!result.beyondMap.empty()) {
            // Events listed here are still run; only the part of their field outside the grid is
            // lost.
            streams.out << "Note: the fields of event" << (result.beyondMap.size() == 1 ? " " : "s ")
                        << eventList(result.beyondMap) << " reach beyond the map (" << numberText(settings.lengthCm)
                        << " x " << numberText(settings.widthCm)
                        << " cm); the dose outside it is not mapped. [map] length_cm and width_cm widen it."
                        << std::endl;
        }
        if (used > 0) {
            streams.out << "Peak skin dose " << peakText(result.peak) << ".\n";
            // areaAboveCm2 holds one area per entry of kAreaThresholdsGy, so indices 0 to 2 stand
            // for 2, 3 and 5 Gy.
            streams.out << "Area at or above 2 / 3 / 5 Gy: " << numberText(result.areaAboveCm2[0]) << " / "
                        << numberText(result.areaAboveCm2[1]) << " / " << numberText(result.areaAboveCm2[2])
                        << " cm2." << std::endl;
        } else {
            streams.out << "No event could be mapped; events.csv gives each event's reason." << std::endl;
        }

        std::vector<SensitivityCase> cases;
        // Skipped when no event was mapped, since every case is compared with the base peak.
        if (sensitivity && used > 0) {
            streams.out << "Sensitivity of the peak to what the report does not say:" << std::endl;
            cases = runSensitivity(report, settings, result, data, model, threadCount, streams);
        }

        ExamFacts facts;
        facts.program = programIdentity();
        facts.settingsFile = settingsPath;
        facts.threads = threadCount;
        // Timed from before the report was read, so the figure includes any sensitivity runs.
        facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Named model_ because model already names the spectrum model in this scope. Like
        // describeReport, it falls back to the device observer's model.
        const std::string model_ = report.model.empty() ? report.observerModel : report.model;
        const std::string title = std::filesystem::path(reportPath).filename().string() + ": " + report.manufacturer +
                                  (model_.empty() ? "" : " " + model_);
        int skipped = static_cast<int>(plans.size()) - used;
        const std::vector<std::string> notes = {
            "Skin dose (dose to water in the " + numberText(settings.layerCm) + " cm skin layer), Gy; " +
                std::to_string(used) + " of " + std::to_string(plans.size()) + " events mapped (" +
                std::to_string(skipped) + " skipped, " + percent(reportTotals(report, plans).usedShare) +
                " of the air kerma used), " + std::to_string(result.runs.size()) + " engine runs",
            "Seen from the tube below the table, head to the right; origin: the isocentre's foot at the first "
            "mapped event; support " + numberText(settings.supportWaterEquivalentCm) + " cm water-equivalent"};

        // Everything is formed before the first file is written.
        const std::string csv = eventsCsv(report, plans, &result);
        const std::string json = summaryJson(report, plans, settings, result, cases, facts);
        // Drawing the picture relies on the QGuiApplication created in main.
        const QByteArray png = skinMapPng(result, title, notes);
        const std::string archive = mapArchive(report, settings, result);
        // The maps first and the summary last: a folder with summary.json is complete.
        writeMapImages(outputDirectory, result);
        // All four files are prepared before the first commit, then committed in the order below.
        PreparedFile archiveFile(outputs.path(kMapArchiveName), archive);
        PreparedFile pngFile(outputs.path(kMapPictureName), std::string_view(png.constData(), png.size()));
        PreparedFile csvFile(outputs.path(kEventsCsvName), csv);
        PreparedFile jsonFile(outputs.path(kSummaryName), json);
        archiveFile.commit();
        pngFile.commit();
        csvFile.commit();
        jsonFile.commit();
        streams.out << "Wrote " << kEventsCsvName << ", " << kSummaryName << ", " << kMapPictureName << ", "
                    << kMapArchiveName << ", " << kMapImageName << " and " << kMapErrorImageName << " to "
                    << outputDirectory << " (" << duration(facts.seconds) << ")." << std::endl;
    } catch (const std::exception& error) {
        // Any failure in the engine, in forming the outputs or in writing them ends with status 1.
        streams.err << "velmora-rdsr: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace velmora::rdsr
