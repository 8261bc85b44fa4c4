// What an exam's dose report says, as plain records in SI-like units: every
// irradiation event with the values the skin-dose chain needs. Nothing here
// knows DICOM; the reader (rdsr_reader.h) fills these records.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::rdsr {

// One X-ray filter of an event. Thicknesses in mm, as the report gives them.
struct FilterRecord {
    std::string material;  // "Al", "Cu", "Mo", ... or the report's own text when unknown
    std::string type;      // "Strip filter", "Wedge filter", "No filter", ...
    std::optional<double> minimumMm, maximumMm;
};

// The shutter positions some systems report instead of the collimated field:
// distance of each blade from the central ray in the detector plane, cm.
struct Shutters {
    double leftCm = 0, rightCm = 0, topCm = 0, bottomCm = 0;
};

// Where the reference point lies, as the report words it.
struct ReferencePoint {
    std::string code;  // e.g. "113860" when coded, empty for free text
    std::string text;  // the code's meaning or the free text
};

struct IrradiationEvent {
    int number = 0;  // 1-based, in the file's order
    std::string uid;
    std::string started;         // DateTime Started as written (YYYYMMDDhhmmss[.ffff])
    std::string type;            // "Fluoroscopy", "Stationary Acquisition", "Rotational Acquisition", ...
    std::string plane;           // "Single Plane", "Plane A", "Plane B"
    std::string protocol;        // Acquisition Protocol
    std::optional<double> doseRpGy;   // air kerma at the reference point, Gy
    std::optional<double> dapGyCm2;   // dose-area product, Gy cm2
    std::vector<double> kvpValues;    // one value, or one per pulse
    std::optional<double> kvpKv;      // the value, or the mean of a per-pulse list over its non-zero values
    std::optional<double> tubeCurrentMa;
    std::optional<double> exposureTimeS, pulseWidthS, durationS;
    std::optional<double> exposureMas;
    std::optional<double> pulseRatePerS, pulses;
    std::vector<FilterRecord> filters;
    std::optional<double> primaryAngleDeg, secondaryAngleDeg;        // positioner angles (LAO +, cranial +)
    std::optional<double> primaryEndAngleDeg, secondaryEndAngleDeg;  // rotational acquisitions
    bool anglesWithoutValue = false;  // angle items present but empty ("value unknown")
    std::optional<double> columnAngulationDeg;                       // radiography column instead of a C-arm
    std::optional<double> sourceIsocenterCm, sourceDetectorCm, sourceReferenceCm;
    std::optional<ReferencePoint> referencePoint;
    std::optional<double> fieldAreaCm2, fieldHeightCm, fieldWidthCm;  // collimated field at the detector
    std::optional<double> tableLongitudinalCm, tableLateralCm, tableHeightCm;
    std::optional<double> tableHeadTiltDeg, tableHorizontalRotationDeg, tableCradleTiltDeg;
    std::string patientTableRelationship;  // "headfirst", "feetfirst" or empty
    std::string patientOrientationModifier;  // "supine", "prone" or empty
    std::string targetRegion;
    // Vendor items that can stand in for missing standard ones.
    std::optional<Shutters> shutters;                 // private shutter positions
    std::optional<double> detectorFieldXCm, detectorFieldYCm;  // private detector field size
    std::optional<double> detectorDiagonalCm;         // detector format named in an event comment
    std::optional<double> finalSourceDetectorCm;      // private "Final Distance Source to Detector"
    std::optional<double> privateTableHeightCm;       // private table height (same meaning as the standard one)
};

// The accumulated totals of one acquisition plane, as the file states them.
struct PlaneTotals {
    std::string plane;
    std::optional<double> doseRpGy, dapGyCm2;
};

struct DoseReport {
    std::string fileName;
    std::string manufacturer, model, softwareVersions, stationName;
    std::string observerManufacturer, observerModel;  // the SR's device observer, when given
    std::string characterSet, transferSyntax;
    std::string completionFlag, verificationFlag;
    std::string studyDate;
    std::optional<double> isocenterHeightCm;  // private "Height of System": isocentre above the floor
    std::vector<PlaneTotals> totals;
    std::vector<IrradiationEvent> events;
    // How the file departs from the standard and how it was read nonetheless:
    // one line each, for the console and the summary.
    std::vector<std::string> readerNotes;
};

}  // namespace velmora::rdsr
