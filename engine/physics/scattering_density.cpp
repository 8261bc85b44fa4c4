/*
 * Evaluates the angular densities per unit cosine that the two scattering samplers follow. The
 * incoherent density is Klein-Nishina times the S(x) binding ratio, divided by an energy-dependent
 * normalisation. The coherent density comes from a piecewise-constant density in x built once from
 * the cumulative table. Its normalisation is computed apart so that a caller can reuse it for
 * every cosine at one energy before calling perCosine.
 */
#include "engine/physics/scattering_density.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/scattering.h"

namespace velmora {

double incoherentDensity(const IncoherentFunctionTable& factors, const IncoherentEnergyTransfer& transfer,
                         double energyKeV, double cosine) {
    const double k = energyKeV / kElectronRestEnergyKeV;
    // For example, k = 1 and cosine = 0 give ratio = 0.5: the photon keeps half its energy.
    const double ratio = 1.0 / (1.0 + k * (1.0 - cosine));  // E' / E
    const double kleinNishina = ratio * ratio * (ratio + 1.0 / ratio - (1.0 - cosine * cosine));
    // x = sin(theta/2) E / hc, since sin^2(theta/2) = (1 - cos) / 2; the max keeps a cosine
    // rounded just above 1 from giving a NaN.
    const double x = std::sqrt(std::max(0.0, 0.5 * (1.0 - cosine))) * energyKeV / kHcKeVAngstrom;
    const double binding =
        x < kIncoherentFunctionLimit ? factors.at(static_cast<float>(x)) / factors.reference() : 1.0;
    return kleinNishina * binding / transfer.normalisation(energyKeV);
}

CoherentDensity::CoherentDensity(const ScatteringFactorTable& factors, const CoherentCdf& cdf) {
    // The arrays are 1-based like the tables, and cumulative_ is rescaled to end at 1.
    for (int j = 1; j <= kScatteringPoints; ++j) {
        x_[j] = factors.x[j];
        cumulative_[j] = static_cast<double>(cdf.value[j]) / cdf.top;
    }
    for (int j = 2; j <= kScatteringPoints; ++j) {
        const double width = x_[j] - x_[j - 1];
        const double probability = static_cast<double>(cdf.value[j]) - cdf.value[j - 1];
        // An interval of zero width or zero probability gets density 0, which avoids a division by
        // zero and makes normalisation() skip it.
        perX_[j] = width > 0 && probability > 0 ? probability / width / cdf.top : 0.0;
    }
}

double CoherentDensity::normalisation(double energyKeV) const {
    // The kept share: the integral of the x density times (1 + c^2) / 2 up to
    // x = E / hc, with c = 1 - 2 s^2 x^2 and s = hc / E, so that
    // (1 + c^2) / 2 = 1 - 2 s^2 x^2 + 2 s^4 x^4.
    const double s2 = std::pow(kHcKeVAngstrom / energyKeV, 2);
    const double top = energyKeV / kHcKeVAngstrom;
    const auto primitive = [&](double x) {
        const double x2 = x * x;
        return x * (1.0 - s2 * x2 * (2.0 / 3.0 - 0.4 * s2 * x2));
    };
    double kept = 0;
    // Only intervals starting below x = E / hc count, and the last one is cut at that bound by the
    // min.
    for (int j = 2; j <= kScatteringPoints && x_[j - 1] < top; ++j) {
        if (perX_[j] == 0.0) continue;
        kept += perX_[j] * (primitive(std::min(x_[j], top)) - primitive(x_[j - 1]));
    }
    return kept;
}

double CoherentDensity::perCosine(double energyKeV, double cosine, double normalisation) const {
    const double scale = kHcKeVAngstrom / energyKeV;
    const double x = std::sqrt(std::max(0.0, 0.5 * (1.0 - cosine))) / scale;
    // The test !(x > 0) also catches a NaN. An exact forward cosine, a cosine past the table and
    // an empty normalisation all give density 0.
    if (!(x > 0.0) || x >= x_[kScatteringPoints] || normalisation <= 0.0) return 0.0;
    // The scan stops at the first row whose x exceeds x, so perX_[j] is the density of the
    // interval that holds x.
    int j = 2;
    while (j < kScatteringPoints && x_[j] <= x) ++j;
    // d cos / dx = -4 s^2 x.
    return perX_[j] * 0.5 * (1.0 + cosine * cosine) / (4.0 * scale * scale * x) / normalisation;
}

}  // namespace velmora
