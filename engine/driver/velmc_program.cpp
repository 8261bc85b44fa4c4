/*
 * Runs the velmc command. runVelmc parses the options, refuses a reference run spread over several
 * processes, and hands over to runStudy; any exception becomes one message, status 1 and
 * group.abandon. runStudy refuses everything that can fail before the banner, and the process
 * group agrees on the first failure and on identical inputs. It then shows the opening dialogue
 * and runs either the multi-core mode (runParallel or runLayeredParallel, then gathering the
 * batches) or the reference runAllBins. Only the leader calls writeResults, and its status is
 * shared with every process.
 */
#include "engine/driver/velmc_program.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <iostream>
#include <memory>
#include <ostream>

#include <unistd.h>

#include "engine/driver/layered_run.h"
#include "engine/driver/parallel_run.h"
#include "engine/geometry/geometry_file.h"
#include "engine/driver/process_group.h"
#include "engine/driver/study.h"
#include "engine/io/dose_maps.h"
#include "engine/io/result_output.h"
#include "engine/io/uncertainty_file.h"
#include "engine/io/console.h"
#include "engine/io/input_files.h"
#include "formats/dose_map_export.h"
#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/number_patterns.h"
#include "formats/result_file.h"
#include "formats/result_identity.h"
#include "formats/shift_jis.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// localtime_r is the POSIX reentrant form and gives the local wall-clock time to the second.
ClockTime readClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return ClockTime{local.tm_hour, local.tm_min, local.tm_sec};
}

// Fortran I2: right-aligned in two columns, a blank (not a zero) before one digit.
std::string twoColumns(int value) {
    std::string text = std::to_string(value);
    // Examples: 7 becomes " 7" and 12 stays "12"; a value of three digits or more is returned as
    // is, wider than two columns.
    return text.size() < 2 ? std::string(2 - text.size(), ' ') + text : text;
}

std::string threeColumns(int value) {
    std::string text = std::to_string(value);
    // The same rule on three columns: 2 becomes "  2" and 300 stays "300".
    return text.size() < 3 ? std::string(3 - text.size(), ' ') + text : text;
}

std::string timeLine(const char* label, const ClockTime& time) {
    // Example: 9:05:03 prints as " 9: 5: 3" after the label, since each field is padded with
    // blanks and not zeros.
    return std::string(label) + twoColumns(time.hour) + ":" + twoColumns(time.minute) + ":" +
           twoColumns(time.second);
}

// The reference run's per-bin line, such as " *   2 / 300"; the history count is ignored.
class ProgressLines : public BinObserver {
public:
    explicit ProgressLines(Console& console) : console_(console) {}
    void binStarted(int energyBin, int binLimit, std::int64_t) override {
        console_.line(" * " + threeColumns(energyBin) + " / " + threeColumns(binLimit));
    }

private:
    Console& console_;
};

void openingDialogue(Console& console) {
    console.emptyLine();
    console.line("      ******    Monte Carlo simulation    ******");
    console.emptyLine();
    console.line("          シミュレーション計算が終了するまで、");
    console.line("     このウィンドウ上での操作は行なわないで下さい");
    console.emptyLine();
    console.line("       ---  Enter キーを押すとスタートします ---");
    // The run does not start until Enter is read; the header states that end of input counts as
    // Enter.
    console.waitForEnter();
    console.line(" <<< Monte Carlo Simulation >>>");
    console.emptyLine();
}

// The name in Phantom.dat is Shift_JIS (checked valid with the run parameters);
// the file system takes UTF-8 names.
std::string resultPath(const std::string& directory, const RunParameters& parameters) {
    // value() relies on checkRunParameters having accepted these bytes as Shift_JIS. An empty or
    // "." directory gives the bare name.
    const std::string name = shiftJisToUtf8Exact(trimmedResultFileName(parameters)).value();
    return directory.empty() || directory == "." ? name : directory + "/" + name;
}

struct Options {
    bool batch = false;
    // Present means the multi-core mode; 0 means all cores.
    std::optional<int> threads;  // multi-core mode
    Estimator estimator = Estimator::analog;
    PrimaryMode primary = PrimaryMode::sampled;
    ExportFormats exports;  // arrays written beside the result
    std::optional<std::string> geometry;  // a geometry file: supports and phantom
    bool help = false;
};

const char* const kUsage =
    "Usage: velmc [--threads N] [--estimator analog|track-length] [--primary sampled|exact]\n"
    "             [--geometry FILE.toml] [--export npz,mhd] [--batch] [--help]\n"
    "\n"
    "Runs one study from the files in the working directory: Water.mix, Water.xfs,\n"
    "Mus-XP.dat, B_TUBEX.dat and Phantom.dat; writes the result file named in\n"
    "Phantom.dat.\n"
    "\n"
    "  (no option)    the reference run: one thread, the reference random sequence;\n"
    "                 identical inputs give identical result files.\n"
    "  --threads N    multi-core mode on N threads (0: all cores). Its own random\n"
    "                 sequences give the same result file for any N, and the file\n"
    "                 NAME.ddat.unc.csv with the standard error of every bin.\n"
    "  --estimator E  how the dose in the 0.2 cm layer is scored:\n"
    "                   analog        the energy left at interactions in the layer\n"
    "                                 (the default);\n"
    "                   track-length  the energy every photon is expected to leave\n"
    "                                 along its path through the layer (kerma\n"
    "                                 approximation): the same mean dose, with far\n"
    "                                 less noise per history. Runs the multi-core\n"
    "                                 mode (on all cores unless --threads is given).\n"
    "  --primary P    where the primary dose (photons not yet scattered) comes from:\n"
    "                   sampled  the histories, as the estimator scores them (the\n"
    "                            default);\n"
    "                   exact    computed along every ray of the beam, with no\n"
    "                            statistical error (its quadrature bound is named\n"
    "                            in NAME.ddat.unc.csv); the histories then score\n"
    "                            the scatter only. Runs the multi-core mode.\n"
    "  --export LIST  also write the dose maps beside the result NAME.ddat, as\n"
    "                 float32 arrays of 400 x 200 bins in single precision:\n"
    "                   npz  NAME.npz for NumPy (total, primary, scatter, their\n"
    "                        standard errors in the multi-core mode, x_cm, y_cm\n"
    "                        and a JSON description \"meta\");\n"
    "                   mhd  NAME.QUANTITY.mhd + .raw for MetaImage viewers, in mm.\n"
    "                 LIST is npz, mhd or npz,mhd.\n"
    "  --geometry FILE.toml\n"
    "                 supports and a phantom of any material instead of the water\n"
    "                 couch and the 40 x 40 x 20 cm water phantom (README, \"Geometry\n"
    "                 files\"); the couch thickness in Phantom.dat must then be 0.\n"
    "                 Runs in the multi-core mode only (--threads N or\n"
    "                 --estimator track-length).\n"
    "  --batch        do not wait for Enter before and after the run.\n"
    "  --help         this text.\n"
    "\n"
    "End of input counts as Enter, so 'velmc < /dev/null' also runs unattended.\n";

// Returns nothing (and explains why on `err`) when the arguments are not understood.
std::optional<Options> parseOptions(const std::vector<std::string>& arguments, std::ostream& err) {
    // Each option that takes a value consumes the next argument through ++i, and a later
    // occurrence of an option overwrites an earlier one.
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--batch") {
            options.batch = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--threads") {
            int count = -1;
            if (i + 1 < arguments.size()) {
                const std::string& value = arguments[++i];
                char* end = nullptr;
                const long parsed = std::strtol(value.c_str(), &end, 10);
                // The whole value must be a number from 0 to 4096: "8" is accepted, while "8x",
                // "-1" and "" are refused. The empty test is needed because strtol on "" leaves
                // end pointing at the terminating NUL.
                if (!value.empty() && *end == '\0' && parsed >= 0 && parsed <= 4096) count = static_cast<int>(parsed);
            }
            if (count < 0) {
                err << "velmc: --threads needs a number of threads from 0 (all cores) to 4096" << std::endl;
                return std::nullopt;
            }
            options.threads = count;
        } else if (argument == "--estimator") {
            const std::optional<Estimator> estimator =
                i + 1 < arguments.size() ? estimatorFromName(arguments[++i]) : std::nullopt;
            // The next-event estimate covers a region, not a map.
            if (!estimator || *estimator == Estimator::nextEvent) {
                err << "velmc: --estimator needs \"analog\" or \"track-length\"" << std::endl;
                return std::nullopt;
            }
            options.estimator = *estimator;
        } else if (argument == "--primary") {
            const std::optional<PrimaryMode> primary =
                i + 1 < arguments.size() ? primaryModeFromName(arguments[++i]) : std::nullopt;
            if (!primary) {
                err << "velmc: --primary needs \"sampled\" or \"exact\"" << std::endl;
                return std::nullopt;
            }
            options.primary = *primary;
        } else if (argument == "--export") {
            try {
                // A missing value is thrown so that it shares the error message of a malformed
                // list.
                if (i + 1 >= arguments.size()) throw std::invalid_argument("no export format given (npz, mhd or npz,mhd)");
                options.exports = parseExportFormats(arguments[++i]);
            } catch (const std::invalid_argument& error) {
                err << "velmc: --export: " << error.what() << std::endl;
                return std::nullopt;
            }
        } else if (argument == "--geometry") {
            // A missing or empty value is refused before the next argument is consumed.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                err << "velmc: --geometry needs the name of a geometry file (.toml)" << std::endl;
                return std::nullopt;
            }
            options.geometry = arguments[++i];
        } else {
            err << "velmc: unknown option \"" << argument << "\" (see velmc --help)" << std::endl;
            return std::nullopt;
        }
    }
    // The track-length estimator and the exact primary live in the multi-core mode.
    if ((options.estimator == Estimator::trackLength || options.primary == PrimaryMode::exact) && !options.threads) {
        // 0 means all cores. This runs before the --geometry check, so --estimator track-length
        // alone lets --geometry run.
        options.threads = 0;
    }
    if (options.geometry && !options.threads) {
        err << "velmc: --geometry runs in the multi-core mode only; the reference run knows only the water couch "
               "and phantom of Phantom.dat. Add --threads N (0: all cores) or --estimator track-length"
            << std::endl;
        return std::nullopt;
    }
    return options;
}

std::string durationText(double seconds) {
    // Rounded to whole seconds. Examples: 125 s gives "2 min 05 s" and 3725 s gives "1 h 02 min".
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    }
    return text;
}

void reportProgress(Console& console, const ParallelProgress& progress) { console.line(progressLine(progress)); }

std::string errorText(const std::exception& error) {
    // The text of a bad_alloc depends on the library, so a fixed message replaces it.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "not enough memory";
    return error.what();
}

// Declared ahead so that runStudy can call it before its definition below.
int writeResults(const StudyInputs& inputs, const StudyGeometry& geometry, const RunTotals& totals,
                 const std::optional<ParallelResult>& parallel, DoseTally& tally, const std::string& path,
                 const ExportFormats& exports, const IdentityFields& extraIdentity, ConsoleStreams streams);

// The layered geometry of --geometry and what the files record of it.
struct StudyLayers {
    GeometryFile file;
    std::unique_ptr<LayeredGeometry> geometry;
};

std::string inDirectory(const std::string& directory, const std::string& path) {
    // An absolute path, an empty directory or "." leaves the path unchanged. Example: "geo/a.toml"
    // in "run" becomes "run/geo/a.toml".
    if (directory.empty() || directory == "." || (!path.empty() && path.front() == '/')) return path;
    return directory + "/" + path;
}

// Reads and builds the geometry of --geometry, refusing what cannot run: a
// couch in "Phantom.dat" beside the file's supports, the dose to water with the
// analog tally, a material whose tables cannot be built.
StudyLayers loadLayers(const Options& options, const StudyInputs& inputs, const std::string& directory) {
    StudyLayers layers;
    layers.file = readGeometryFile(inDirectory(directory, *options.geometry));
    // The name is recorded as given on the command line, not in its joined form, for the console
    // and the identity fields.
    layers.file.fileName = *options.geometry;
    if (inputs.parameters.couchThickness != 0.0f) {
        throw InputError(kRunParameterFileName, 5, "couch thickness",
                         "is " + formatFixedPattern(inputs.parameters.couchThickness, 1, 2) +
                             " cm; with --geometry the supports come from " + *options.geometry +
                             ", so the couch thickness must be 0");
    }
    if (layers.file.description.phantom.doseTo == DoseTo::water && options.estimator == Estimator::analog) {
        throw InputError(*options.geometry, layers.file.doseToLine, "phantom.dose_to = \"water\"",
                         "the analog tally scores the dose to the phantom's medium only; the dose to water needs "
                         "--estimator track-length");
    }
    MaterialTableSet tables;
    // Water uses the study's own loaded tables, whatever the geometry file holds.
    tables.provide("water", tablesOf(inputs.data));  // the study's own Water.mix and Water.xfs
    try {
        layers.geometry =
            std::make_unique<LayeredGeometry>(buildGeometry(layers.file.description, layers.file.materials, tables));
    } catch (const MaterialError& error) {
        throw InputError(*options.geometry, 0, "", error.what());
    }
    return layers;
}

// The identity fields the uncertainty file adds for a layered geometry.
IdentityFields layerIdentity(const StudyLayers& layers) {
    IdentityFields fields;
    const std::string& name = layers.file.fileName;
    // A name holding ';', CR or LF is left out of the fields; the SHA-256 added next still
    // identifies the file.
    if (name.find_first_of(";\r\n") == std::string::npos) fields.emplace_back("geometry", name);
    fields.emplace_back("geometry_sha256", layers.file.sha256);
    fields.emplace_back("supports", layers.geometry->supportDescription());
    fields.emplace_back("phantom", layers.geometry->phantomDescription());
    fields.emplace_back("dose_to", doseToName(layers.file.description.phantom.doseTo));
    return fields;
}

int runStudy(const Options& options, ConsoleStreams streams, const std::string& directory, ProcessGroup& group) {
    UniformGenerator generator;
    // Seeded on every path, but only the reference run's runAllBins draws from it.
    generator.seed();

    // Everything that can be known to fail before the run is refused before the
    // banner: the inputs, the air kerma, the result name and its folder. Every
    // process reads and checks the inputs; they stop together, with one message.
    StudyInputs inputs;
    std::string path;
    std::optional<StudyLayers> layers;
    InputDigests digests;
    // Errors are kept as text instead of propagated, so that every process reaches
    // group.firstFailure and all of them stop at the same point.
    std::optional<std::string> failure;
    try {
        inputs = loadStudyInputs(directory);
        if (options.geometry) layers = loadLayers(options, inputs, directory);
        // Called only for its refusals; the air kerma is computed again after the run, from the
        // run's own totals.
        checkedAirKerma(inputs);
        path = resultPath(directory, inputs.parameters);
        // Only the leader writes files, so only the leader probes the result, uncertainty and
        // export paths.
        if (group.leads()) {
            probeResultFiles(path, options.threads.has_value());
            for (const std::string& file : exportPaths(exportStem(path), options.exports, options.threads.has_value()))
                probeOutputFile(file);
        }
        if (group.size() > 1) {
            // Digests are only needed to compare inputs between processes; the geometry file is
            // added under its quoted name.
            digests = inputFileDigests(directory);
            if (layers) digests.emplace_back("\"" + layers->file.fileName + "\"", layers->file.sha256);
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // Every process gets the same first failure, so either all of them stop here or none does.
    failure = group.firstFailure(failure);
    // Processes of one job must run one study: their inputs are compared.
    if (!failure && group.size() > 1) failure = firstInputDifference(group, digests);
    if (failure) {
        streams.err << "velmc: " << *failure << std::endl;
        return 1;
    }
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    // The reference run fills this tally. In the multi-core mode writeResults replaces it with the
    // normalised dose of the first scoring.
    DoseTally tally(inputs.parameters.couchThickness);
    tally.clear();

    Console console(streams.out, streams.in, streams.encoding);
    // Under an MPI launcher only the leader's standard input may be the
    // operator's terminal; the others never wait.
    console.setBatch(options.batch || (group.distributed() && (!group.leads() || !::isatty(STDIN_FILENO))));
    openingDialogue(console);
    // All processes pass this point together, after each has finished its dialogue, so the start
    // time is taken after the wait.
    group.startTogether();
    const ClockTime start = readClock();
    console.line(timeLine(" Start time =", start));
    console.emptyLine();

    RunTotals totals;
    std::optional<ParallelResult> parallel;
    if (options.threads) {
        console.line(std::string(" Estimator: ") + estimatorName(options.estimator) +
                     (options.primary == PrimaryMode::exact ? ", exact primary" : ""));
        ParallelOptions parallelOptions;
        parallelOptions.threads = *options.threads;
        // A single scoring: the chosen estimator on the layer of kEngineLayerCm, with the chosen
        // primary mode.
        parallelOptions.scorings = {Scoring{options.estimator, kEngineLayerCm, options.primary}};
        // With several processes, each runs only its own share of the batches, chosen by rank.
        if (group.size() > 1) parallelOptions.batches = batchesOfProcess(group.rank(), group.size());
        // The leader's progress stands for all: every process has the same share.
        const auto progress = [&](const ParallelProgress& p) { reportProgress(console, p); };
        if (layers) {
            const DoseTo doseTo = layers->file.description.phantom.doseTo;
            // The dose-to choice of the geometry file is carried onto the one scoring.
            parallelOptions.scorings.front().doseTo = doseTo;
            console.line(" Geometry: " + layers->file.fileName + " (sha256 " + layers->file.sha256.substr(0, 16) +
                         "...)");
            console.line(" Supports: " + layers->geometry->supportDescription());
            console.line(" Phantom: " + layers->geometry->phantomDescription() + "; dose to " +
                         (doseTo == DoseTo::water ? "water" : "the phantom's medium"));
            parallel = runLayeredParallel(inputs, geometry, *layers->geometry, parallelOptions, progress);
        } else {
            parallel = runParallel(inputs, geometry, parallelOptions, progress);
        }
        totals = parallel->totals;
        if (group.size() > 1) {
            group.startTogether();  // so that the time below is the transfer's alone
            const auto gatherStart = std::chrono::steady_clock::now();
            // Brings the batches of every process together into the scorings, so that the leader
            // can write the whole result.
            group.gatherBatches(parallel->scorings);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - gatherStart).count();
            char text[120];
            std::snprintf(text, sizeof text, " Batches of %d processes gathered in %.2f s", group.size(), seconds);
            console.line(text);
        }
    } else {
        ProgressLines progress(console);
        totals = runAllBins(inputs, geometry, generator, tally, progress);
    }

    console.emptyLine();
    // The start time is printed again just before the finish time.
    console.line(timeLine(" Start time =", start));
    console.emptyLine();
    console.line(timeLine(" Finish time =", readClock()));

    // The leader alone writes the files; every process ends with its status.
    const IdentityFields extraIdentity = layers ? layerIdentity(*layers) : IdentityFields{};
    // Non-leaders pass 0, and shareFromLeader hands every process the leader's status, so a failed
    // write ends every process with status 1.
    const int status = group.shareFromLeader(group.leads() ? writeResults(inputs, geometry, totals, parallel, tally,
                                                                          path, options.exports, extraIdentity,
                                                                          streams)
                                                           : 0);
    if (status != 0) return status;

    console.emptyLine();
    console.line("  ---      計算が終了しました    ---");
    console.emptyLine();
    console.line("  ---   Enter キーを押して下さい ---");
    console.waitForEnter();
    streams.out << "Stop - Program terminated." << std::endl;
    return 0;
}

// Normalises the run's tally and writes the result file and, for the
// multi-core mode, its uncertainty file, then the exports asked for; returns
// the exit status.
int writeResults(const StudyInputs& inputs, const StudyGeometry& geometry, const RunTotals& totals,
                 const std::optional<ParallelResult>& parallel, DoseTally& tally, const std::string& path,
                 const ExportFormats& exports, const IdentityFields& extraIdentity, ConsoleStreams streams) {
    // Checked again after the run from the run's own totals; !(sum > 0) also catches a NaN sum.
    if (totals.historiesRun == 0 || !(totals.airKermaSum > 0)) {
        streams.err << "velmc: no history was run (every spectrum weight x photon count is below 1, "
                       "or the air coefficients of the bins run are 0); no result file is written"
                    << std::endl;
        return 1;
    }
    const float airKerma = studyAirKerma(inputs, totals);
    if (!(airKerma > 0.0f) || !std::isfinite(airKerma)) {
        streams.err << "velmc: the primary air kerma at the FSD comes out as " << airKerma
                    << " Gy for these distances and this field; no result file is written" << std::endl;
        return 1;
    }
    if (parallel) {
        // The multi-core mode replaces the tally with the normalised dose of its first scoring,
        // while the reference run normalises and mirrors its own tally in place.
        tally = normalisedDose(parallel->scorings.front(), geometry, airKerma);
    } else {
        normaliseStudy(geometry, airKerma, tally);
    }
    // The result bytes are formatted once; the uncertainty file and the exports receive these same
    // bytes.
    const std::string resultBytes = formatResultFile(resultContents(inputs, tally, airKerma));
    std::optional<std::string> uncertainty;
    if (parallel) {
        uncertainty = formatUncertaintyFile(trimmedResultFileName(inputs.parameters), inputs.parameters, tally,
                                            parallel->scorings.front(), airKerma, geometry.mirrorTallyInX,
                                            resultBytes, extraIdentity);
    }
    try {
        // The uncertainty file is written only in the multi-core mode; a null pointer means the
        // result alone.
        writeResultFiles(path, resultBytes, uncertainty ? &*uncertainty : nullptr);
    } catch (const std::exception& error) {
        streams.err << "velmc: " << errorText(error) << std::endl;
        return 1;
    }
    if (!exports.any()) return 0;
    // The exports describe the result in place (its hash), so they follow it.
    try {
        // The run is described by program name and version, by mode and by the bytes of the
        // written result.
        const RunDescription run{std::string("velmc ") + VELMORA_VERSION, parallel ? "multi-core" : "reference",
                                 resultBytes, extraIdentity};
        const DoseMapArrays maps = runDoseMaps(inputs, tally, parallel ? &parallel->scorings.front() : nullptr,
                                               airKerma, geometry.mirrorTallyInX, run);
        writeDoseMapExports(exportStem(path), maps, exports);
    } catch (const std::exception& error) {
        // The result file is already on disk at this point, so the message says so while the
        // status is still 1.
        streams.err << "velmc: \"" << path << "\" holds the result of this run, but an export cannot be written: "
                    << errorText(error) << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace

std::string progressLine(const ParallelProgress& progress) {
    // Example: 250 million of 1000 million histories after 50 s give 5 million/s, 25.0 % and 750e6
    // / 5e6 = 150 s, shown as "2 min 30 s left". A total of 0 is shown as 100 %.
    const double rate = progress.seconds > 0 ? progress.historiesDone / progress.seconds : 0;
    // Before the first history has finished there is no rate to go by.
    std::string left = "time left not known yet";
    if (rate > 0) left = durationText((progress.historiesTotal - progress.historiesDone) / rate) + " left";
    char text[160];
    std::snprintf(text, sizeof text, " %5.1f %%  %lld / %lld histories  %.2f million/s  %s",
                  progress.historiesTotal ? 100.0 * progress.historiesDone / progress.historiesTotal : 100.0,
                  static_cast<long long>(progress.historiesDone), static_cast<long long>(progress.historiesTotal),
                  rate / 1e6, left.c_str());
    return text;
}

int runVelmc(const std::vector<std::string>& arguments, ConsoleStreams streams, const std::string& directory,
             ProcessGroup& group) {
    const std::optional<Options> options = parseOptions(arguments, streams.err);
    // Status 2 for arguments that are not understood; --help prints the usage and returns 0.
    if (!options) return 2;
    if (options->help) {
        streams.out << kUsage;
        return 0;
    }
    // A multi-process job needs --threads, since the reference run uses a single random sequence
    // in one process.
    if (group.size() > 1 && !options->threads) {
        streams.err << "velmc: the reference run (no --threads) is one process by nature; under mpirun give "
                       "--threads N, the multi-core mode, whose result is the same for any number of processes"
                    << std::endl;
        return 2;
    }
    // One message and a non-zero status for whatever goes wrong, never an
    // abort; under MPI the other processes cannot know, so the job ends.
    // A process other than the leader has no console of its own: it tells why
    // on the standard error stream of the job.
    std::ostream& err = group.leads() ? streams.err : std::cerr;
    try {
        return runStudy(*options, streams, directory, group);
    } catch (const std::exception& error) {
        err << "velmc: " << errorText(error) << std::endl;
    } catch (...) {
        err << "velmc: an unexpected error ended the run" << std::endl;
    }
    // Reached only after an exception: abandon(1) ends the job for the other processes, which
    // cannot learn of the failure themselves.
    group.abandon(1);
    return 1;
}

int runVelmc(const std::vector<std::string>& arguments, ConsoleStreams streams, const std::string& directory) {
    // A default-constructed ProcessGroup stands for a run in a single process.
    ProcessGroup alone;
    return runVelmc(arguments, streams, directory, alone);
}

}  // namespace velmora
