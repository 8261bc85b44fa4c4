// The validation report: report.md with its figures, and the numbers of every
// case in cases.csv (beams.csv for the measured beams, sensitivity.csv for the
// changed set-ups).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/validate/plots.h"
#include "tools/validate/validation.h"

namespace velmora::validate {

struct ReportContext {
    std::string commandLine;
    std::string date;  // of the run, ISO 8601
    std::vector<std::pair<std::string, std::string>> tableDigests;  // engine table, SHA-256
    int threads = 0;
};

// "mono-energetic: 50 cases, 47 within tolerance, 45 within 2 %; mean -0.4 %,
// RMS 1.1 %, worst +2.6 % (line 12: ...)".
std::string summaryLine(const SetOutcome& set);

// "N of M published cases within 2 % at the surface".
std::string headlineOf(const ValidationOutcome& outcome);

std::string casesCsv(const ValidationOutcome& outcome);
std::string beamsCsv(const ValidationOutcome& outcome);
std::string sensitivityCsv(const ValidationOutcome& outcome);
std::string reportMarkdown(const ValidationOutcome& outcome, const ReportContext& context,
                           const std::vector<Figure>& figures);

// Creates the report's folder (with its parents) and shows that files can be
// written in it, before any case runs; throws InputError with the reason.
void prepareReportFolder(const std::string& directory);

// Writes report.md, the CSV files and the figures into `directory` (created if
// missing), each file atomically; throws InputError naming a file that cannot
// be written. Returns the paths written.
std::vector<std::string> writeReport(const std::string& directory, const ValidationOutcome& outcome,
                                     const ReportContext& context);

}  // namespace velmora::validate
