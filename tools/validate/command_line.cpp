// Options, the run and the report of velmora-validate.
#include "tools/validate/command_line.h"

#include <CLI/CLI.hpp>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>

#include <cmath>
#include <exception>
#include <new>
#include <thread>

#include "formats/input_error.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/validate/report.h"
#include "tools/validate/text_format.h"

namespace velmora::validate {

namespace {

// A number option: finite (CLI11's Range lets NaN through, and "inf" reads as
// a number) and within [low, high].
CLI::Validator finiteBetween(double low, double high) {
    // Bounds are printed with %g, so 1e10 appears as "1e+10"; the same range text goes into the
    // error message and into the option's type hint in --help.
    const std::string range = format("%g", low) + " to " + format("%g", high);
    return CLI::Validator(
        [low, high, range](std::string& input) -> std::string {
            double value = 0;
            // The string is converted by CLI11's own parser, so text that is not a number fails
            // here; "inf" and "nan" do convert, so the isfinite test is what rejects them.
            if (!CLI::detail::lexical_cast(input, value) || !std::isfinite(value)) {
                return "\"" + input + "\" is not a finite number";
            }
            if (value < low || value > high) return input + " is not within " + range;
            // An empty string tells CLI11 that the value passed.
            return {};
        },
        "NUMBER in " + range);
}

// Quotes an argument for the command line printed in the report. An argument without space, tab,
// quote, dollar or backslash stays as it is. Anything else is wrapped in single quotes, including
// the empty string, which becomes ''. An inner quote is written as '\'', so it's becomes
// 'it'\''s'.
std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"'$\\") == std::string::npos) return argument;
    std::string text = "'";
    for (char ch : argument) text += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return text + "'";
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments, std::string* helpText) {
    CommandLine command;
    ValidationOptions& options = command.options;
    RunSettings& run = options.run;
    // The default of 0.5 per cent becomes a relative error of 0.005 after the division below.
    double targetPercent = 0.5;
    double histories = 0;
    // The layer is read as a double so that the double-based range check applies, and it is
    // narrowed to float only after parsing.
    double surfaceLayer = run.surfaceLayerCm;

    CLI::App app{"Runs benchmark cases of published surface-dose data through the engine and writes a report.\n"
                 "Without case files it runs the project's sets (validation/). Exit status: 0 when every case\n"
                 "lies within its tolerance, 1 when one does not, 2 for a usage or input error.",
                 "velmora-validate"};
    app.add_option("cases", command.caseFiles,
                   "case files (CSV with the columns of validation/*.csv); default: the built-in sets");
    app.add_option("--out", command.outputDirectory, "folder of the report (created if missing)")
        ->capture_default_str();
    auto* historiesOption = app.add_option("--histories", histories, "histories per case, in one round")
                                ->check(finiteBetween(1, 1e10));
    auto* targetOption =
        app.add_option("--target-se", targetPercent,
                       "run each case in rounds until the standard error of its central surface dose is at most "
                       "this many per cent of it")
            ->check(finiteBetween(0.01, 50))
            ->capture_default_str();
    // --histories and --target-se cannot both be given. Because the target has a default, the mode
    // is decided after parsing by whether --histories appeared.
    historiesOption->excludes(targetOption);
    app.add_option("--max-histories", run.maxHistories, "with --target-se: at most this many histories per case")
        ->check(finiteBetween(1, 1e11))
        ->capture_default_str();
    app.add_option("--round-histories", run.roundHistories, "with --target-se: histories per round")
        ->check(finiteBetween(64, 1e10))
        ->capture_default_str();
    app.add_option("--threads", run.threads, "threads (0: all cores); the results do not depend on it")
        ->check(CLI::Range(0, 1024))
        ->capture_default_str();
    app.add_option("--tolerance", options.tolerancePercent,
                   "a case passes within this many per cent of the published value ...")
        ->check(finiteBetween(0, 100))
        ->capture_default_str();
    app.add_option("--tolerance-se", options.toleranceStandardErrors,
                   "... plus this many standard errors of the engine's value")
        ->check(finiteBetween(0, 100))
        ->capture_default_str();
    app.add_option("--hvl-tolerance", options.hvlTolerancePercent,
                   "a measured beam passes when X-TUBEX's HVL1 and HVL2 lie within this many per cent")
        ->check(finiteBetween(0, 100))
        ->capture_default_str();
    app.add_option("--surface-layer", surfaceLayer, "thickness of the surface scoring layer, cm")
        ->check(finiteBetween(1e-4, 0.01))
        ->capture_default_str();
    std::string estimator = estimatorName(run.estimator);
    app.add_option("--estimator", estimator,
                   "the central region's estimate: next-event (exact primary, next-event scatter) or track-length")
        ->check(CLI::IsMember({"next-event", "track-length"}))
        ->capture_default_str();
    app.add_flag("--sensitivity", options.sensitivity,
                 "also run the largest field of each set with the phantom ending at 15 cm and, for the spectral "
                 "set, at SSD 50 cm");

    // CLI11's vector overload of parse expects the arguments in reverse order and takes them from
    // the back, so the span is copied reversed.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        if (helpText) *helpText = app.help();
        return command;
    } catch (const CLI::ParseError& error) {
        throw CommandLineError(error.what());
    }
    // Only the two names accepted by the IsMember check reach this lookup, whose result is
    // dereferenced without a test.
    run.estimator = *estimatorFromName(estimator);
    run.wideRegion = options.sensitivity;
    // A count above zero means --histories was given: the run uses a fixed number of histories
    // with a target error of 0. Otherwise the round-based target mode applies, and its two limits
    // are checked against each other.
    if (historiesOption->count() > 0) {
        run.histories = histories;
        run.targetRelativeError = 0;
    } else {
        run.targetRelativeError = targetPercent / 100;
        if (run.maxHistories < run.roundHistories) {
            throw CommandLineError("--max-histories must not be below --round-histories");
        }
        // The quotient of the two limits is the number of rounds; for example, 1e8 over 1e6 per
        // round is 100 rounds, which must not exceed kRoundsPerCase.
        if (run.maxHistories / run.roundHistories > kRoundsPerCase) {
            throw CommandLineError("--max-histories allows more than " + std::to_string(kRoundsPerCase) +
                                   " rounds of --round-histories");
        }
    }
    run.surfaceLayerCm = static_cast<float>(surfaceLayer);
    return command;
}

namespace {

// Each stage turns its own failure into one line on `errors` and status 2. A bad case file
// therefore stops before any run, and an unwritable report stops before the summary.
int runCommand(std::span<const std::string> arguments, std::ostream& console, std::ostream& errors) {
    CommandLine command;
    try {
        std::string help;
        command = parseCommandLine(arguments, &help);
        if (!help.empty()) {
            console << help;
            return kExitWithinTolerance;
        }
    } catch (const CommandLineError& error) {
        errors << "velmora-validate: " << error.what() << "\nRun with --help for the options.\n";
        return kExitUsage;
    }

    std::vector<CaseFile> files;
    try {
        // The built-in sets are used only when no case file was named; otherwise the files are
        // read in order, and the first that fails ends the command.
        if (command.caseFiles.empty()) {
            files = builtInCaseFiles();
        } else {
            for (const std::string& path : command.caseFiles) files.push_back(readCaseFile(path));
        }
    } catch (const InputError& error) {
        errors << "velmora-validate: " << error.what() << "\n";
        return kExitUsage;
    }

    ValidationOutcome outcome;
    try {
        // The report's folder is made and tried before hours of runs, not after.
        prepareReportFolder(command.outputDirectory);
        outcome = runValidation(files, command.options, console);
    } catch (const InputError& error) {
        errors << "velmora-validate: " << error.what() << "\n";
        return kExitUsage;
    }

    ReportContext context;
    context.commandLine = "velmora-validate";
    // The report repeats the invocation, with each argument quoted so that the line can be pasted
    // back into a shell.
    for (const std::string& argument : arguments) context.commandLine += " " + quoted(argument);
    context.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    // With --threads 0 the report shows the core count; hardware_concurrency may return 0 when it
    // is unknown, so at least 1 is reported.
    context.threads = command.options.run.threads > 0 ? command.options.run.threads
                                                      : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Each embedded engine table is named in the report with the hex SHA-256 of its bytes, which
    // ties the results to the exact tables compiled in.
    for (const EngineTableFile& table : embeddedEngineTables()) {
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray(table.bytes.data(), static_cast<qsizetype>(table.bytes.size())), QCryptographicHash::Sha256);
        context.tableDigests.emplace_back(table.name, digest.toHex().toStdString());
    }
    try {
        writeReport(command.outputDirectory, outcome, context);
    } catch (const InputError& error) {
        errors << "velmora-validate: " << error.what() << "\n";
        return kExitUsage;
    }

    console << "\n";
    // The summary reaches the console only after the report has been written, so a failed write
    // yields status 2 without any summary.
    for (const SetOutcome& set : outcome.sets) console << set.file << ": " << summaryLine(set) << "\n";
    console << headlineOf(outcome) << ".\n";
    console << "Report: " << command.outputDirectory << "/report.md\n";
    // Only this point returns 0 or 1; every earlier failure has already returned 2.
    const bool passed = outcome.allWithinTolerance();
    console << (passed ? "Every case lies within its tolerance.\n" : "Some cases lie outside their tolerance.\n");
    console.flush();
    return passed ? kExitWithinTolerance : kExitOutsideTolerance;
}

}  // namespace

// bad_alloc is caught before std::exception, from which it derives, so running out of memory gets
// its own message; both paths fall through to status 2.
int runValidateCommand(std::span<const std::string> arguments, std::ostream& console, std::ostream& errors) {
    // One message and a status for whatever goes wrong, never an abort.
    try {
        return runCommand(arguments, console, errors);
    } catch (const std::bad_alloc&) {
        errors << "velmora-validate: not enough memory\n";
    } catch (const std::exception& error) {
        errors << "velmora-validate: " << error.what() << "\n";
    }
    return kExitUsage;
}

}  // namespace velmora::validate
