// Beams of X-TUBEX's spectrum model for the spectral cases and the measured
// beam qualities: the added aluminium that gives a beam its published first
// half-value layer, and the half-value layers of a measured beam's set-up.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/validate/case_files.h"
#include "tools/xtubex/spectrum_model.h"

namespace velmora::validate {

// A spectral case's HVL1 is matched within this fraction; the search itself
// stops far inside it.
inline constexpr double kHvlMatchTolerance = 0.01;
inline constexpr double kHvlSearchTolerance = 1e-5;

// The beam settings the spectral cases run with besides the filters: the model's
// reference anode angle and a constant potential.
inline constexpr double kSpectralAnodeAngleDeg = 12.0;
inline constexpr double kSpectralRipplePercent = 0.0;

// No aluminium thickness within the model's range gives the wanted HVL1.
class BeamMatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MatchedBeam {
    xtubex::BeamSettings settings;  // aluminiumMm is the thickness found
    xtubex::Beam beam;
    int modelEvaluations = 0;
};

// The added aluminium (on top of the tube's 0.8 mm Be window, with `copperMm` of
// copper) for which the beam at `tubeVoltageKV` has a first HVL of
// `targetHvl1MmAl`: HVL1 grows with the aluminium, so a bracket from 0 mm is
// widened until it encloses the target and then narrowed by regula falsi (with
// the Illinois modification) until HVL1 lies within kHvlSearchTolerance of the
// target. Throws BeamMatchError naming the HVL1 range the model can reach.
MatchedBeam matchFirstHvl(const xtubex::SpectrumModel& model, double tubeVoltageKV, double copperMm,
                          double targetHvl1MmAl);

// The beam of a measured set-up: the tube at its anode angle, the beryllium
// beyond the model's 0.8 mm window, the aluminium and copper filters, the air
// path and the monitor chamber's Kapton.
xtubex::Beam measuredSetUpBeam(const xtubex::SpectrumModel& model, const MeasuredBeam& beam);

}  // namespace velmora::validate
