// The energy a photon is expected to leave per centimetre of path in the kerma
// approximation: kappa(E) = E [mu_pe(E) + mu_inc(E) <(E - E')/E>_inc], keV/cm.
// Coherent scattering deposits nothing. This is what a track-length estimator
// scores along every flight instead of the energy deposited at interactions.
#pragma once

#include <vector>

#include "engine/physics/interaction_data.h"

namespace velmora {

// The mean fraction (E - E') / E of the photon energy given to the electron in
// an incoherent scattering, for the distribution the engine samples:
// Klein-Nishina times S(x) / S(x(45)), with x = sin(theta/2) E / 12.4 and S
// interpolated linearly in the table (S = S(x(45)) from x = 10 on).
// Integrated over cos(theta) by Gauss-Legendre on the intervals between the
// table's x values, where S is linear and the integrand smooth.
double meanIncoherentEnergyTransfer(const ScatteringFactorTable& factors, double energyKeV);

// The same integral's two moments: the integral over cos(theta) of
// Klein-Nishina (in units of r_e^2 / 2 per unit cosine) times S(x) / S(x(45)),
// which normalises the sampled angular distribution, and the mean transfer.
struct IncoherentMoments {
    double normalisation = 0;
    double meanTransferFraction = 0;
};
IncoherentMoments incoherentMoments(const ScatteringFactorTable& factors, double energyKeV);

// S(x) / S(x(45)) as the sampler weighs a trial at momentum transfer x: the
// table interpolated linearly below 10 / Angstrom, 1 from there on.
double incoherentBindingWeight(const ScatteringFactorTable& factors, double x);

// meanIncoherentEnergyTransfer and the normalisation of incoherentMoments on a
// fine energy grid, computed once per study and interpolated linearly (both
// are smooth in energy).
class IncoherentEnergyTransfer {
public:
    explicit IncoherentEnergyTransfer(const ScatteringFactorTable& factors);
    double meanFraction(double energyKeV) const;
    double normalisation(double energyKeV) const;

    static constexpr double kStepKeV = 0.05;
    static constexpr double kTopKeV = 160.0;  // above the highest spectrum bin (150 keV)

private:
    std::vector<double> fraction_;  // at 0, kStepKeV, 2 kStepKeV, ... kTopKeV
    std::vector<double> normalisation_;
};

// The total attenuation coefficient and kappa(E) of a medium on a grid of
// 0.01 keV, interpolated linearly: for estimates that ask at ever different
// energies (a scattered photon's, direction by direction), where the
// transport's own interpolation would cost a dozen logarithms and exponentials
// each time. The relative error of the interpolation stays below 1e-5 from
// 5 keV up (tested), far inside any statistical error.
class KermaTable {
public:
    KermaTable(const CrossSectionTable& table, const IncoherentEnergyTransfer& transfer);
    struct Values {
        double totalMu = 0;  // 1/cm
        double kappa = 0;    // keV/cm
    };
    Values at(double energyKeV) const {
        const double position = energyKeV / kStepKeV;
        if (!(position > 0)) return values_.front();
        const std::size_t last = values_.size() - 1;
        if (position >= static_cast<double>(last)) return values_.back();
        const std::size_t i = static_cast<std::size_t>(position);
        const double t = position - static_cast<double>(i);
        const Values& a = values_[i];
        const Values& b = values_[i + 1];
        return Values{a.totalMu + t * (b.totalMu - a.totalMu), a.kappa + t * (b.kappa - a.kappa)};
    }

    static constexpr double kStepKeV = 0.01;
    static constexpr double kTopKeV = 150.5;

private:
    std::vector<Values> values_;  // at 0, kStepKeV, ...; the first at kStepKeV's values
};

// kappa(E) in keV/cm from the coefficients at E.
inline double expectedDepositPerCm(float energyKeV, const Coefficients& mu, double meanTransferFraction) {
    return static_cast<double>(energyKeV) *
           (static_cast<double>(mu.photoelectric) + static_cast<double>(mu.incoherent) * meanTransferFraction);
}

}  // namespace velmora
