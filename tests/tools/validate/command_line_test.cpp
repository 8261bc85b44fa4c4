// The options of velmora-validate and the refusals that end it with status 2
// before any history runs.
#include <ostream>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/validate/chart.h"
#include "tools/validate/command_line.h"

namespace velmora::validate {
namespace {

// Wraps parseCommandLine with nullptr as its second argument, so each test sees only the returned
// CommandLine or the CommandLineError it throws.
CommandLine parse(std::vector<std::string> arguments) { return parseCommandLine(arguments, nullptr); }

// With no arguments, no case files are listed and the report goes to "validation-report". The run
// stops at a relative error of 0.005 (0.5 %), with a cap of 1e8 histories, rather than after a
// fixed count. Results are checked against 2 % or 2 standard errors, and against 4 % for the HVL.
TEST(ValidateOptions, DefaultsRunTheBuiltInSetsToAHalfPercentError) {
    const CommandLine command = parse({});
    EXPECT_TRUE(command.caseFiles.empty());
    EXPECT_EQ(command.outputDirectory, "validation-report");
    EXPECT_DOUBLE_EQ(command.options.run.targetRelativeError, 0.005);
    EXPECT_DOUBLE_EQ(command.options.run.maxHistories, 1e8);
    EXPECT_DOUBLE_EQ(command.options.tolerancePercent, 2);
    EXPECT_DOUBLE_EQ(command.options.toleranceStandardErrors, 2);
    EXPECT_DOUBLE_EQ(command.options.hvlTolerancePercent, 4);
    EXPECT_FALSE(command.options.sensitivity);
    EXPECT_EQ(command.options.run.estimator, Estimator::nextEvent);
    EXPECT_FALSE(command.options.run.wideRegion);
}

// One call sets every option. Giving --histories 2e5 switches to a fixed count of histories, which
// leaves targetRelativeError at 0. --sensitivity also turns on wideRegion.
TEST(ValidateOptions, ReadsEveryOption) {
    const CommandLine command =
        parse({"a.csv", "b.csv", "--out", "report", "--histories", "2e5", "--threads", "3", "--tolerance", "5",
               "--tolerance-se", "3", "--hvl-tolerance", "6", "--surface-layer", "0.005", "--sensitivity",
               "--estimator", "track-length"});
    EXPECT_EQ(command.caseFiles, (std::vector<std::string>{"a.csv", "b.csv"}));
    EXPECT_EQ(command.outputDirectory, "report");
    EXPECT_DOUBLE_EQ(command.options.run.histories, 2e5);
    EXPECT_DOUBLE_EQ(command.options.run.targetRelativeError, 0);
    EXPECT_EQ(command.options.run.threads, 3);
    EXPECT_DOUBLE_EQ(command.options.tolerancePercent, 5);
    EXPECT_DOUBLE_EQ(command.options.toleranceStandardErrors, 3);
    EXPECT_DOUBLE_EQ(command.options.hvlTolerancePercent, 6);
    EXPECT_FLOAT_EQ(command.options.run.surfaceLayerCm, 0.005f);
    EXPECT_TRUE(command.options.sensitivity);
    EXPECT_TRUE(command.options.run.wideRegion);  // the sensitivity runs compare the central 5 x 5 cm
    EXPECT_EQ(command.options.run.estimator, Estimator::trackLength);

    // --target-se is read in percent, so 1 becomes a relative error of 0.01. --round-histories and
    // --max-histories are stored as given.
    const CommandLine targeted = parse({"--target-se", "1", "--round-histories", "1e6", "--max-histories", "5e7"});
    EXPECT_DOUBLE_EQ(targeted.options.run.targetRelativeError, 0.01);
    EXPECT_DOUBLE_EQ(targeted.options.run.roundHistories, 1e6);
    EXPECT_DOUBLE_EQ(targeted.options.run.maxHistories, 5e7);
}

// One refused command line: name labels the test instance, arguments go to parse, and message must
// appear somewhere in the error's text.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

// Lets googletest name a failing row by its name instead of printing the struct's bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedOptions : public ::testing::TestWithParam<Refusal> {};

// Passes only if parse throws CommandLineError with the row's message in what(). A normal return
// reaches FAIL, and an exception of another type escapes and fails the test.
TEST_P(RefusedOptions, AreNamedInTheMessage) {
    const Refusal& r = GetParam();
    try {
        parse(r.arguments);
        FAIL() << "accepted";
    } catch (const CommandLineError& error) {
        EXPECT_NE(std::string(error.what()).find(r.message), std::string::npos) << error.what();
    }
}

// The instance names come from name, so each must be unique and a valid test name. --histories and
// --target-se exclude each other. --max-histories must not be below --round-histories. Rounds are
// limited in number: 1e9 / 100 gives 1e7 rounds, which is refused. The NaN and infinity rows check
// every number option. --target-se must lie between 0.01 and 50.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOptions,
    ::testing::Values(Refusal{"Unknown", {"--histroies", "5"}, "--histroies"},
                      Refusal{"NotANumber", {"--histories", "many"}, "--histories"},
                      Refusal{"ZeroHistories", {"--histories", "0"}, "--histories"},
                      Refusal{"BothModes", {"--histories", "1e6", "--target-se", "1"}, "excludes"},
                      Refusal{"ThickSurfaceLayer", {"--surface-layer", "0.2"}, "--surface-layer"},
                      Refusal{"NegativeTolerance", {"--tolerance", "-1"}, "--tolerance"},
                      Refusal{"CapBelowRound", {"--round-histories", "1e6", "--max-histories", "1e5"},
                              "--max-histories"},
                      Refusal{"TooManyRounds", {"--round-histories", "100", "--max-histories", "1e9"},
                              "rounds of --round-histories"},
                      Refusal{"MissingValue", {"--out"}, "--out"},
                      Refusal{"UnknownEstimator", {"--estimator", "analog"}, "--estimator"},
                      // Not a number, or not finite: every number option.
                      Refusal{"NanHistories", {"--histories", "nan"}, "--histories: \"nan\" is not a finite number"},
                      Refusal{"InfiniteHistories", {"--histories", "inf"}, "--histories: \"inf\" is not a finite"},
                      Refusal{"NanMaxHistories", {"--max-histories", "nan"}, "--max-histories: \"nan\" is not"},
                      Refusal{"NanRoundHistories", {"--round-histories", "NaN"}, "--round-histories: \"NaN\""},
                      Refusal{"NanTarget", {"--target-se", "nan"}, "--target-se: \"nan\" is not a finite"},
                      Refusal{"NanSurfaceLayer", {"--surface-layer", "nan"}, "--surface-layer: \"nan\""},
                      Refusal{"NanTolerance", {"--tolerance", "-nan"}, "--tolerance: \"-nan\""},
                      Refusal{"NanToleranceSe", {"--tolerance-se", "nan"}, "--tolerance-se: \"nan\""},
                      Refusal{"NanHvlTolerance", {"--hvl-tolerance", "nan"}, "--hvl-tolerance: \"nan\""},
                      Refusal{"OutOfRange", {"--target-se", "60"}, "--target-se: 60 is not within 0.01 to 50"}),
    [](const auto& info) { return std::string(info.param.name); });

// The third line of the case file has "x" under energy_kev. "100," takes four characters, so the
// error points at column 5. runValidateCommand returns kExitUsage and never creates the report
// folder, which shows the cases are read before any output is made.
TEST(ValidateCommand, RefusesAMalformedCaseFileWithStatusTwoBeforeRunning) {
    const auto folder = std::filesystem::temp_directory_path() / "velmora_validate_refusal";
    // Clears what an earlier run left behind, so the exists(out) check below sees only this run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string cases = (folder / "cases.csv").string();
    std::ofstream(cases) << "ssd_cm,energy_kev,beam_diameter_cm,backscatter_factor_water\n100,30,10,1.3\n100,x,10,1.3\n";
    std::ostringstream console, errors;
    const std::string out = (folder / "report").string();
    EXPECT_EQ(runValidateCommand(std::vector<std::string>{cases, "--out", out}, console, errors), kExitUsage);
    EXPECT_NE(errors.str().find("\"" + cases + "\", line 3, column 5 (energy_kev)"), std::string::npos)
        << errors.str();
    EXPECT_FALSE(std::filesystem::exists(out));

    // Empties the error stream so the next find sees only the unknown option's message.
    errors.str({});
    EXPECT_EQ(runValidateCommand(std::vector<std::string>{"--frobnicate"}, console, errors), kExitUsage);
    EXPECT_NE(errors.str().find("--frobnicate"), std::string::npos) << errors.str();
    std::filesystem::remove_all(folder);
}

// The report's folder is made and tried before the first history: a folder
// that cannot be made ends the run at once, with status 2 and nothing run.
TEST(ValidateCommand, RefusesAReportFolderThatCannotBeMadeBeforeRunningACase) {
    const auto folder = std::filesystem::temp_directory_path() / "velmora_validate_out";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string cases = (folder / "cases.csv").string();
    std::ofstream(cases) << "ssd_cm,energy_kev,beam_diameter_cm,backscatter_factor_water\n100,30,10,1.3\n";
    // The link points at "missing", which is never created, so it dangles.
    std::filesystem::create_symlink(folder / "missing", folder / "dangling");
    struct Case {
        std::string out;
        const char* reason;
    };
    // In the first case the folder would sit under cases.csv, which is a regular file, so it
    // cannot be made. In the second case it would be the dangling link.
    for (const Case& c : {Case{cases + "/report", "cannot create the folder"},
                          Case{(folder / "dangling").string(), "is a symbolic link to a folder that does not exist"}}) {
        std::ostringstream console, errors;
        EXPECT_EQ(runValidateCommand(std::vector<std::string>{cases, "--histories", "1e4", "--out", c.out}, console,
                                     errors),
                  kExitUsage);
        EXPECT_NE(errors.str().find("velmora-validate: \"" + c.out + "\": " + c.reason), std::string::npos)
            << errors.str();
        // No "engine runs" text on the console means no case reached the engine.
        EXPECT_EQ(console.str().find("engine runs"), std::string::npos) << console.str();
    }
    std::filesystem::remove_all(folder);
}

// The cases show the step as the smallest 1, 2 or 5 times a power of ten not below span / ticks.
// For example, 0.042 / 8 = 0.00525 gives 0.01, 130 / 10 = 13 gives 20, and 2.6 / 8 = 0.325 gives
// 0.5.
TEST(NiceTickStep, IsOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double span;
        int ticks;
        double step;
    };
    for (const Case& c : {Case{1.0, 10, 0.1}, Case{7.5, 8, 1.0}, Case{0.042, 8, 0.01}, Case{130, 10, 20},
                          Case{9, 10, 1}, Case{2.6, 8, 0.5}}) {
        EXPECT_DOUBLE_EQ(niceTickStep(c.span, c.ticks), c.step) << c.span;
    }
}

}  // namespace
}  // namespace velmora::validate
