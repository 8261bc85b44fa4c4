// The benchmark case files of velmora-validate: comma-separated tables whose
// header names the kind of case (mono-energetic or spectral backscatter data,
// or measured beam qualities). Reading only; the runs never see a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::validate {

// The phantom a case names in its optional last three columns
// (phantom_material, phantom_width_cm, phantom_thickness_cm); without them the
// engine's 40 x 40 x 20 cm block of water.
struct CasePhantom {
    std::string material;
    double widthCm = 0;
    double thicknessCm = 0;
};

// Backscatter factor of water for a mono-energetic circular beam.
struct MonoCase {
    int line = 0;  // of the case file
    double ssdCm = 0;
    double energyKeV = 0;
    double beamDiameterCm = 0;
    double backscatterFactor = 0;
    std::optional<CasePhantom> phantom;
};

// Backscatter factor and (mu_en/rho) water/air for a tungsten-anode beam of
// given voltage and first HVL on a square field.
struct SpectralCase {
    int line = 0;
    double tubeVoltageKV = 0;
    double inherentAluminiumMm = 0;
    double addedCopperMm = 0;
    double hvl1MmAl = 0;
    double fieldSideCm = 0;
    double backscatterFactor = 0;
    double muEnQuotient = 0;
    std::optional<CasePhantom> phantom;
};

// A measured reference beam: everything in the beam and its first and second HVL.
struct MeasuredBeam {
    int line = 0;
    std::string set;
    std::string quality;
    double tubeVoltageKV = 0;
    double anodeAngleDeg = 0;
    double berylliumMm = 0;
    double aluminiumMm = 0;
    double copperMm = 0;
    double airMm = 0;
    double kaptonMm = 0;
    double hvl1MmAl = 0;
    double hvl2MmAl = 0;
};

enum class CaseKind { mono, spectral, measuredHvl };

struct CaseFile {
    std::string name;  // as given, for messages and the report
    CaseKind kind = CaseKind::mono;
    std::vector<MonoCase> mono;
    std::vector<SpectralCase> spectral;
    std::vector<MeasuredBeam> measuredHvl;

    std::size_t caseCount() const { return mono.size() + spectral.size() + measuredHvl.size(); }
};

// The header line of each kind, exactly as the file must begin. The mono-energetic
// and spectral headers may go on with kPhantomColumns: each case then names its
// phantom.
std::string_view headerOf(CaseKind kind);
inline constexpr std::string_view kPhantomColumns = "phantom_material,phantom_width_cm,phantom_thickness_cm";
// "mono-energetic", "spectral", "measured HVL".
const char* kindName(CaseKind kind);

// Engine limits the case values are checked against.
inline constexpr double kLowestMonoEnergyKeV = 1.0;
// The spectrum's top bin is 150 keV; a case up to 2.5 keV above it is run there.
inline constexpr double kHighestMonoEnergyKeV = 152.5;
inline constexpr double kPhantomSideCm = 40.0;

// Parses a case file's bytes (LF or CR LF lines; blank lines are skipped). The
// first line is the header and decides the kind. Throws InputError naming
// `fileName`, the 1-based line and the column ("column 12 (energy_kev)") for a
// header of no known kind, a wrong number of fields, a field that is not a
// finite number, a value outside its range, or a file without cases.
CaseFile parseCaseFile(std::string_view bytes, const std::string& fileName);

// Reads and parses a case file; a file that cannot be read gives InputError too.
CaseFile readCaseFile(const std::string& path);

// The three sets of the project's validation/ folder, compiled in.
std::vector<CaseFile> builtInCaseFiles();

}  // namespace velmora::validate
