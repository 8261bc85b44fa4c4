// The command line of velmora-validate:
//   velmora-validate [CASES.csv ...] [--out DIR] [--histories N | --target-se PERCENT]
//                    [--max-histories N] [--round-histories N] [--threads N]
//                    [--tolerance PERCENT] [--tolerance-se K] [--hvl-tolerance PERCENT]
//                    [--surface-layer CM] [--estimator next-event|track-length] [--sensitivity]
// Without case files it runs the sets of the project's validation/ folder.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tools/validate/validation.h"

namespace velmora::validate {

inline constexpr int kExitWithinTolerance = 0;
inline constexpr int kExitOutsideTolerance = 1;
inline constexpr int kExitUsage = 2;

struct CommandLine {
    std::vector<std::string> caseFiles;  // empty: the built-in sets
    std::string outputDirectory = "validation-report";
    ValidationOptions options;
};

// Parses `arguments` (without the program name). Throws CommandLineError with
// the message to show; `helpText` is set instead when --help was asked for.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
CommandLine parseCommandLine(std::span<const std::string> arguments, std::string* helpText);

// Runs the whole command: reads the case files, runs the cases (progress to
// `console`), writes the report, prints the summary. Returns the exit status:
// 0 when every case lies within its tolerance, 1 when one does not, 2 for an
// unknown option, a malformed case file or a report that cannot be written
// (messages to `errors`). A QGuiApplication must exist (the figures are drawn
// with Qt).
int runValidateCommand(std::span<const std::string> arguments, std::ostream& console, std::ostream& errors);

}  // namespace velmora::validate
