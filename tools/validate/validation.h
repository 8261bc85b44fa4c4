// The whole validation: every case of the case files set up, run through the
// engine library and compared with its published value, plus the measured
// beam qualities against X-TUBEX and, on request, runs that measure how the
// central surface dose depends on the phantom's depth and on the SSD.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/validate/case_files.h"
#include "tools/validate/case_run.h"

namespace velmora::validate {

struct ValidationOptions {
    RunSettings run;
    // A case passes when |engine - published| <= tolerancePercent % of the
    // published value + toleranceStandardErrors x the engine's standard error
    // (the published values state no uncertainty of their own).
    double tolerancePercent = 2;
    double toleranceStandardErrors = 2;
    // X-TUBEX's HVL1 and HVL2 against a measured beam's.
    double hvlTolerancePercent = 4;
    // Also run the sensitivity set-ups (phantom 15 cm deep, SSD 50 cm).
    bool sensitivity = false;
};

// The spectral set's beams are run at this SSD when the table names none.
inline constexpr double kSpectralSsdCm = 100;
inline constexpr double kShallowPhantomCm = 15;
inline constexpr double kShortSsdCm = 50;

// One mono-energetic or spectral case.
struct CaseOutcome {
    CaseKind kind = CaseKind::mono;
    int line = 0;
    std::string label;
    std::string phantom;  // "water 30 x 30 x 15 cm" when the case names one; empty: the 40 x 40 x 20 cm block
    double ssdCm = 0;
    double fieldSideCm = 0;
    // Mono-energetic cases.
    double beamDiameterCm = 0;
    double energyKeV = 0;
    double energyRunKeV = 0;
    // Spectral cases: the beam found for the case's HVL1.
    double tubeVoltageKV = 0;
    double copperMm = 0;
    double aluminiumFoundMm = 0;
    double hvl1TargetMmAl = 0;
    double hvl1ModelMmAl = 0;
    double hvl2ModelMmAl = 0;
    double meanEnergyKeV = 0;
    // Published value B x (mu_en/rho) water/air.
    double publishedBackscatter = 0;
    double publishedQuotient = 0;
    double published = 0;
    // Mono-energetic cases: the published value at the energy run, interpolated
    // linearly between the file's neighbouring energies of the same SSD and
    // diameter (0 when the file holds none on both sides); it shows how much
    // running at the nearest bin shifts the comparison.
    double publishedAtRunEnergy = 0;
    // Water/air quotients of the beam as run: the engine's (its kerma
    // approximation in water over the air coefficient of its air kerma) and
    // the tabulated NIST coefficients', both weighted by the air kerma.
    double engineQuotient = 0;
    double nistQuotient = 0;
    // The engine's result; `failure` says why a case could not be run.
    bool ran = false;
    std::string failure;
    RunOutcome run;
    // The engine's backscatter factor: its surface dose over its primary dose
    // per air kerma (engineQuotient), the expectation of the primary it scores
    // at the surface. So deviation = (engineQuotient / publishedQuotient) x
    // (engineBackscatter / publishedBackscatter) - 1 exactly.
    Estimate engineBackscatter;
    // Comparison of the surface value.
    double deviation = 0;        // engine / published - 1
    double deviationInSe = 0;    // (engine - published) / standard error
    double allowed = 0;          // tolerance in dose per air kerma
    bool withinTolerance = false;
    double layerDeviation = 0;   // of the 0-2 mm value
};

// A measured beam quality against X-TUBEX's model of the same set-up.
struct HvlOutcome {
    MeasuredBeam beam;
    double hvl1MmAl = 0, hvl2MmAl = 0;
    double hvl1Deviation = 0, hvl2Deviation = 0;
    bool withinTolerance = false;
};

// A set-up changed in one respect against the case it was derived from,
// compared over the central 5 x 5 cm of the surface layer.
struct SensitivityOutcome {
    CaseKind kind = CaseKind::mono;
    std::string caseLabel;
    std::string change;
    Estimate base, changed;
    double relativeChange = 0, relativeChangeError = 0;
    std::int64_t histories = 0;
};

struct SetSummary {
    int cases = 0;
    int run = 0;
    int withinTolerance = 0;
    int withinTwoPercent = 0;  // |deviation| <= 2 % at the surface
    double meanDeviation = 0;  // over the cases run
    double rmsDeviation = 0;
    int worstCase = -1;        // index of the largest |deviation|
    double meanLayerDeviation = 0;
    double rmsLayerDeviation = 0;
};

struct SetOutcome {
    std::string file;
    CaseKind kind = CaseKind::mono;
    std::vector<CaseOutcome> cases;
    std::vector<HvlOutcome> beams;
    SetSummary summary;
    bool allWithinTolerance() const;
};

// The engine's kerma coefficient of water, kappa(E)/E, and the mu_en/rho of
// water of "Mus-XP.dat" at a spectrum bin, cm^2/g.
struct WaterCoefficient {
    double energyKeV = 0;
    double engine = 0;
    double table = 0;
};

struct ValidationOutcome {
    ValidationOptions options;
    std::vector<WaterCoefficient> waterCoefficients;  // bins 2 ... 300
    // Primary lost over half the thin surface layer at the lowest energy run,
    // 1 - exp(-mu t / 2): how far the surface value lies below the true surface.
    double surfaceLayerLoss = 0;
    double surfaceLayerLossEnergyKeV = 0;
    std::vector<SetOutcome> sets;
    std::vector<SensitivityOutcome> sensitivity;
    std::int64_t histories = 0;
    double seconds = 0;
    bool allWithinTolerance() const;
};

SetSummary summarise(const std::vector<CaseOutcome>& cases);

// Fills the comparison fields of a case that ran.
void compare(CaseOutcome& outcome, const ValidationOptions& options);

// Runs everything. Progress lines (cases done, time left) go to `console`.
ValidationOutcome runValidation(const std::vector<CaseFile>& files, const ValidationOptions& options,
                                std::ostream& console);

}  // namespace velmora::validate
