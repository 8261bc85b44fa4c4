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

// meanIncoherentEnergyTransfer on a fine energy grid, computed once per study
// and interpolated linearly (the fraction is smooth in energy).
class IncoherentEnergyTransfer {
public:
    explicit IncoherentEnergyTransfer(const ScatteringFactorTable& factors);
    double meanFraction(double energyKeV) const;

    static constexpr double kStepKeV = 0.05;
    static constexpr double kTopKeV = 160.0;  // above the highest spectrum bin (150 keV)

private:
    std::vector<double> fraction_;  // at 0, kStepKeV, 2 kStepKeV, ... kTopKeV
};

// kappa(E) in keV/cm from the coefficients at E.
inline double expectedDepositPerCm(float energyKeV, const Coefficients& mu, double meanTransferFraction) {
    return static_cast<double>(energyKeV) *
           (static_cast<double>(mu.photoelectric) + static_cast<double>(mu.incoherent) * meanTransferFraction);
}

}  // namespace velmora
