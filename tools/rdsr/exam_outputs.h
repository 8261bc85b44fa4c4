// The files of an exam: events.csv (every event with its status, the values
// used and where they came from, and its share of the peak) and summary.json.
#pragma once

#include <string>
#include <vector>

#include "formats/npz_file.h"
#include "tools/rdsr/exam_run.h"

namespace velmora::rdsr {

inline constexpr const char* kEventsCsvName = "events.csv";
inline constexpr const char* kSummaryName = "summary.json";
inline constexpr const char* kMapPictureName = "skin-dose.png";
inline constexpr const char* kMapArchiveName = "skin-dose.npz";
inline constexpr const char* kMapImageName = "skin-dose.mhd";        // with skin-dose.raw
inline constexpr const char* kMapErrorImageName = "skin-dose-se.mhd";  // with skin-dose-se.raw

// One line of --sensitivity: the peak again with one input moved.
struct SensitivityCase {
    std::string parameter;  // "table height", "inherent filtration", "support"
    std::string change;     // "+2 cm", ...
    double peakGy = 0, peakSeGy = 0;
    PatientPoint position;
    double doseAtBasePeakGy = 0;  // the moved map's mean over the unmoved peak's square
};

struct ExamFacts {
    std::string program;       // name, version and commit
    std::string settingsFile;  // empty: the built-in defaults
    double seconds = 0;        // wall time from reading the report to the outputs
    int threads = 1;
};

// The CSV text; `result` may be null (read and checked only: no run columns).
std::string eventsCsv(const DoseReport& report, const std::vector<EventPlan>& plans, const ExamResult* result);

std::string summaryJson(const DoseReport& report, const std::vector<EventPlan>& plans, const DeviceSettings& settings,
                        const ExamResult& result, const std::vector<SensitivityCase>& sensitivity,
                        const ExamFacts& facts);

// The events' total Dose (RP) and DAP, and the share of the total air kerma the
// used events carry.
struct ReportTotals {
    double airKermaGy = 0, dapGyCm2 = 0, usedShare = 0;
};
ReportTotals reportTotals(const DoseReport& report, const std::vector<EventPlan>& plans);

// The map as NumPy arrays: dose_gy and dose_se_gy (float32, shape (left bins,
// head bins)), head_cm and left_cm (the bins' centres) and meta (a JSON text
// with the frame, the units and the peak).
std::string mapArchive(const DoseReport& report, const DeviceSettings& settings, const ExamResult& result);

// The dose and its standard error as MetaImages (head along the first axis,
// left along the second, mm), written to `directory`.
void writeMapImages(const std::string& directory, const ExamResult& result);

// A number as the outputs write it: shortest form, "." whatever the locale.
std::string numberText(double value, int significantDigits = 6);

}  // namespace velmora::rdsr
