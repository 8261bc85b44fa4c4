// The factors derived from a sweep's points, each with its standard error, and
// the energy-absorption quotient of a beam.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/driver/parallel_run.h"
#include "engine/physics/interaction_data.h"
#include "engine/spectrum/spectrum.h"
#include "tools/sweep/point_run.h"
#include "tools/sweep/sweep_plan.h"

namespace velmora::sweep {

struct Estimate {
    double value = 0;
    double standardError = 0;
};

using Replicas = std::array<double, kBatches>;

// sum(numerator) / sum(denominator) with its standard error from the paired
// replicas.
//
// Every ratio of a sweep is formed from batch replicas that come in pairs: the
// two scorings of one point share its histories, and batch b of two points
// draws from the same random streams. The 64 pairs (a_b, b_b) are independent
// and identically distributed, so the standard error of R = sum a / sum b
// follows from the delta method with their sample covariance,
//   var R = R^2 [var A / A^2 + var B / B^2 - 2 cov(A, B) / (A B)],
// var A = 64 s_a^2, cov(A, B) = 64 s_ab. For two scores of the same histories
// (backscatter) the covariance is large and positive; for two points it is what
// the shared streams leave (small once the geometries differ), and with a
// covariance of zero the formula is that of independent runs.
Estimate pairedRatio(const Replicas& numerator, const Replicas& denominator);

// Mass energy-absorption coefficients of water and air per spectrum bin, cm2/g,
// from "Mus-XP.dat" (columns 36-48 water, 49-61 air, record i at 0.5 i keV).
struct EnergyAbsorption {
    std::array<double, kSpectrumBins + 1> water{};
    std::array<double, kSpectrumBins + 1> air{};
};
EnergyAbsorption parseEnergyAbsorption(std::string_view bytes, const std::string& fileName);

// (mu_en/rho)water / (mu_en/rho)air of the primary beam where the central ray
// enters the phantom: the air-kerma-weighted mean of the quotient, that is
// sum Psi_k (mu_en/rho)w,k / sum Psi_k (mu_en/rho)a,k with the energy fluence
// Psi_k = w_k E_k of bin k, after the narrow-beam attenuation
// exp(-mu(E_k) couchPathCm) of the water-equivalent couch (mu from the engine's
// own cross sections). Bins 2 ... binLimit, as the engine runs them.
double muEnQuotient(const Spectrum& spectrum, const EnergyAbsorption& absorption,
                    const CrossSectionTable& crossSections, double couchPathCm);

// The same for a layered point: (mu_en/rho) of what the dose is to (`medium`
// of bin k; water's column of "Mus-XP.dat" when empty) over that of air, the
// beam attenuated by exp(-opticalDepth(E_k)) on its way to the phantom.
double muEnQuotient(const Spectrum& spectrum, const EnergyAbsorption& absorption,
                    const std::function<double(int bin)>& medium, const std::function<double(double energyKeV)>& opticalDepth);

// One row of sweep.csv.
struct SweepRow {
    const SweepPoint* point = nullptr;
    const PlannedBeam* beam = nullptr;
    const PointRecord* record = nullptr;
    Estimate surface[3], layer[3];  // total, primary, scatter
    std::optional<Estimate> backscatter;
    double muEnQuotient = 0;
    std::optional<Estimate> kPatientSupport;
    std::optional<Estimate> kIncidence;
    Estimate dosePerAirKerma;
};

// The rows of every point, in the sweep's order; `records` holds the record of
// every point at its index.
// - backscatter: surface total / surface primary at normal incidence without a
//   couch or support (the B of the published tables); empty at other points;
// - k_patient_support: surface total / the total of the same point without a
//   couch (needs 0 on the couch axis), or in a sweep of support stacks without
//   a support (needs "none" on geometry.support);
// - k_incidence: surface total / the total of the same point at 0 degrees
//   (needs 0 on the incidence axis);
// - dose_per_air_kerma: the surface total, per Gy of air kerma at the skin.
std::vector<SweepRow> deriveRows(const SweepPlan& plan, const std::vector<PointRecord>& records,
                                 const EnergyAbsorption& absorption, const CrossSectionTable& crossSections);

}  // namespace velmora::sweep
