// The angular distributions the engine's two scattering samplers draw from,
// written as densities per unit cos(theta) that integrate to 1 over [-1, 1]:
// what an estimate that scores the expected outcome of a scattering (instead
// of the direction drawn) weighs a direction with. The azimuth is uniform, so
// the density per steradian is this divided by 2 pi.
#pragma once

#include "engine/physics/energy_transfer.h"
#include "engine/physics/scattering.h"
#include "engine/physics/interaction_data.h"
#include "engine/physics/tabulated_physics.h"

namespace velmora {

// Incoherent: Kahn's method draws Klein-Nishina exactly, and a trial at
// momentum transfer x = sin(theta/2) E / hc is kept with probability
// S(x) / S(x(45)) (1 from x = 10 on), the table interpolated as the sampler
// does. Normalised by the integral of the same product (incoherentMoments),
// interpolated in energy from `transfer`.
double incoherentDensity(const IncoherentFunctionTable& factors, const IncoherentEnergyTransfer& transfer,
                         double energyKeV, double cosine);

// Coherent: x is drawn uniform within each interval of the table with the
// probabilities of the cumulative F(x)^2 x table, rejected beyond x = E / hc,
// and kept with probability (1 + cos^2) / 2. The kept share depends on the
// energy only; normalisation() gives it exactly (a polynomial on each
// interval), and perCosine takes it so that a caller can keep it for an energy.
class CoherentDensity {
public:
    CoherentDensity(const ScatteringFactorTable& factors, const CoherentCdf& cdf);
    double normalisation(double energyKeV) const;
    double perCosine(double energyKeV, double cosine, double normalisation) const;

    // A cosine drawn from the same distribution, in double precision, from
    // uniform deviates on [0, 1) given by `uniform()`.
    template <class Uniform>
    double sampleCosine(double energyKeV, Uniform&& uniform) const {
        const double scale = kHcKeVAngstrom / energyKeV;
        for (;;) {
            const double u = uniform();
            int j = 2;
            while (j < kScatteringPoints && cumulative_[j] <= u) ++j;
            const double width = cumulative_[j] - cumulative_[j - 1];
            if (!(width > 0)) continue;
            const double x = x_[j - 1] + (x_[j] - x_[j - 1]) * (u - cumulative_[j - 1]) / width;
            const double halfAngleSine = x * scale;
            if (halfAngleSine > 1.0) continue;
            const double c = 1.0 - 2.0 * halfAngleSine * halfAngleSine;
            if (2.0 * uniform() > 1.0 + c * c) continue;
            return c;
        }
    }

private:
    std::array<double, kScatteringPoints + 1> x_{};
    std::array<double, kScatteringPoints + 1> perX_{};        // probability per unit x on (x(j-1), x(j))
    std::array<double, kScatteringPoints + 1> cumulative_{};  // the table's probabilities up to x(j)
};

}  // namespace velmora
