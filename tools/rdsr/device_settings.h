// What the dose report does not say about the X-ray system, the patient support
// and the run, from a TOML file (examples/devices/). Every key has a default,
// documented beside it in examples/devices/default.toml with its source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::rdsr {

// How the report's Table Height Position becomes the table top's depth below
// the isocentre.
enum class HeightConvention {
    automatic,       // by manufacturer: Siemens below-isocenter, Philips above-floor, others fixed
    belowIsocenter,  // the value is the table top's distance below the isocentre (Siemens AXIOM-Artis)
    aboveFloor,      // the value is the table top's height above the floor (Philips)
    fixed,           // the report's value is not used
};

enum class PatientOrientation { headFirstSupine, feetFirstSupine, headFirstProne, feetFirstProne };

const char* conventionName(HeightConvention convention);
const char* orientationName(PatientOrientation orientation);
std::optional<PatientOrientation> orientationFromName(std::string_view name);

struct DeviceSettings {
    std::string name = "generic C-arm";

    // Tube
    double inherentFiltrationMmAl = 2.5;
    double anodeAngleDeg = 12;

    // Table
    HeightConvention heightConvention = HeightConvention::automatic;
    double heightOffsetCm = 0;
    double isocenterHeightCm = 106.5;
    double topBelowIsocenterCm = 15;
    int longitudinalDirection = 1;  // +1: a larger value moves the table top toward the patient's head (head first)
    int lateralDirection = 1;       // +1: a larger value moves the table top toward the patient's left (head first, supine)

    // Patient support
    std::string supportModel = "water";
    double supportWaterEquivalentCm = 1.0;
    double mattressCm = 0;

    // Patient
    PatientOrientation orientation = PatientOrientation::headFirstSupine;

    // Geometry fallbacks and limits
    std::optional<double> sourceIsocenterCm, sourceDetectorCm, fieldAtDetectorCm;
    double referencePointFromIsocenterCm = 15;
    double maxIncidenceDeg = 60;
    double minimumFieldCm = 0.5;

    // Dose
    double referenceAirKermaFactor = 1;

    // Run
    std::int64_t histories = 1'000'000;
    double layerCm = 0.2;
    int threads = 0;

    // Map
    double binCm = 0.2;
    double lengthCm = 60;  // along the patient
    double widthCm = 40;   // across
    std::optional<double> centreHeadCm, centreLeftCm;

    // What --sensitivity moves
    double sensitivityTableHeightCm = 2;
    double sensitivityInherentFiltrationMmAl = 1;
    double sensitivitySupportCm = 0.5;
};

// Reads a settings file; every key is optional. Throws velmora::InputError
// naming the file, the line and the key with its value for an unknown key, a
// value of the wrong type or one out of range.
DeviceSettings parseDeviceSettings(std::string_view text, const std::string& fileName);

}  // namespace velmora::rdsr
