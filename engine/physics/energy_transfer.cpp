/*
 * Computes from a material's S(x) table the mean energy an incoherent scatter gives the electron,
 * and tabulates it with the total attenuation into per-energy kerma values. incoherentMoments
 * integrates Klein-Nishina times the sampler's binding weight over momentum transfer, using
 * eight-point Gauss-Legendre on pieces between table x values. IncoherentEnergyTransfer evaluates
 * this every 0.05 keV up to 160 keV. KermaTable combines that mean fraction with coefficientsAt
 * every 0.01 keV. All lookups interpolate linearly and clamp outside their grid.
 */
#include "engine/physics/energy_transfer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/physics/scattering.h"

namespace velmora {

namespace {

// Eight-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr std::array<double, 4> kNodes = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                          0.9602898564975363};
// Only the positive half of the rule is stored; the negative nodes mirror these with the same
// weights, and all eight weights sum to 2.
constexpr std::array<double, 4> kWeights = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                            0.1012285362903763};

// The row of the S(x) table the sampler interpolates in at x: the first j
// with x_j above x.
int rowAbove(const ScatteringFactorTable& factors, double x) {
    // Starting at 2 keeps j - 1 a valid 1-based row; if x lies beyond every table value, j stops
    // at kScatteringPoints.
    int j = 2;
    while (j < kScatteringPoints && factors.x[j] <= x) ++j;
    return j;
}

// S(x) / S(x(45)) as the sampler uses it: interpolated below 10 in row j, 1
// from there on.
double bindingWeight(const ScatteringFactorTable& factors, int j, double x) {
    // At or above the limit the weight is exactly 1 and the table is not read.
    if (x >= kIncoherentFunctionLimit) return 1.0;
    const double x0 = factors.x[j - 1], x1 = factors.x[j];
    const double s0 = factors.incoherentFunction[j - 1], s1 = factors.incoherentFunction[j];
    // Linear interpolation of S between rows j - 1 and j, divided by the reference S(x(45)).
    return ((s1 - s0) / (x1 - x0) * (x - x0) + s0) / factors.incoherentReference;
}

}  // namespace

IncoherentMoments incoherentMoments(const ScatteringFactorTable& factors, double energyKeV) {
    const double k = energyKeV / kElectronRestEnergyKeV;
    // x is largest at theta = 180 degrees, where sin(theta/2) = 1.
    const double xTop = energyKeV / kHcKeVAngstrom;  // momentum transfer of a backscatter
    // Integrate in x = sin(theta/2) E / hc from 0 to xTop: cos(theta) = 1 - 2 (hc x / E)^2,
    // d cos(theta) / dx = -4 (hc / E)^2 x. The pieces end at the table's x values.
    std::vector<double> edges{0.0};
    for (int i = 1; i <= kScatteringPoints; ++i) {
        const double xi = factors.x[i];
        // Only table x values strictly inside (0, xTop) split the range.
        if (xi > 0.0 && xi < xTop) edges.push_back(xi);
    }
    // The weight jumps to 1 at the limit, so the limit is a break too and no piece straddles it.
    if (kIncoherentFunctionLimit < xTop) edges.push_back(kIncoherentFunctionLimit);
    std::sort(edges.begin(), edges.end());
    // xTop is appended after sorting because every other edge lies below it.
    edges.push_back(xTop);

    const double scale = kHcKeVAngstrom / energyKeV;
    double weightSum = 0, transferSum = 0;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const double mid = 0.5 * (edges[i] + edges[i + 1]), half = 0.5 * (edges[i + 1] - edges[i]);
        // Zero-width pieces, from a repeated x or a limit equal to a table x, add nothing and are
        // skipped.
        if (!(half > 0)) continue;
        // No table x lies inside a piece, so all its nodes share the midpoint's row.
        const int row = rowAbove(factors, mid);
        for (int n = 0; n < 8; ++n) {
            const double x = mid + (n < 4 ? -kNodes[n] : kNodes[n - 4]) * half;
            const double w = kWeights[n < 4 ? n : n - 4] * half;
            const double cosine = 1.0 - 2.0 * (scale * x) * (scale * x);
            // At E equal to the electron rest energy (k = 1), a backscatter (cos = -1) gives a
            // ratio of 1/3.
            const double ratio = 1.0 / (1.0 + k * (1.0 - cosine));  // E' / E
            // Klein-Nishina: d sigma / d cos ~ ratio^2 (ratio + 1/ratio - sin^2).
            const double kleinNishina = ratio * ratio * (ratio + 1.0 / ratio - (1.0 - cosine * cosine));
            // The factor 4 scale^2 x converts the integral over cos(theta) into one over x; its
            // minus sign is dropped because the limits swap.
            const double density = kleinNishina * bindingWeight(factors, row, x) * 4.0 * scale * scale * x;
            weightSum += w * density;
            transferSum += w * density * (1.0 - ratio);
        }
    }
    // If nothing carries weight, the mean fraction is 0 instead of a division by zero.
    return IncoherentMoments{weightSum, weightSum > 0 ? transferSum / weightSum : 0.0};
}

double meanIncoherentEnergyTransfer(const ScatteringFactorTable& factors, double energyKeV) {
    return incoherentMoments(factors, energyKeV).meanTransferFraction;
}

double incoherentBindingWeight(const ScatteringFactorTable& factors, double x) {
    if (x >= kIncoherentFunctionLimit) return 1.0;
    return bindingWeight(factors, rowAbove(factors, x), x);
}

IncoherentEnergyTransfer::IncoherentEnergyTransfer(const ScatteringFactorTable& factors) {
    // 160 / 0.05 + 1 gives 3201 points, entry i lying at i * 0.05 keV; lround keeps a quotient
    // that lands just below an integer from losing a point.
    const int points = static_cast<int>(std::lround(kTopKeV / kStepKeV)) + 1;
    fraction_.resize(points);
    normalisation_.resize(points);
    // Energy 0 is never integrated; both entries there are set to 0.
    fraction_[0] = 0.0;
    normalisation_[0] = 0.0;
    for (int i = 1; i < points; ++i) {
        const IncoherentMoments moments = incoherentMoments(factors, i * kStepKeV);
        fraction_[i] = moments.meanTransferFraction;
        normalisation_[i] = moments.normalisation;
    }
}

double IncoherentEnergyTransfer::normalisation(double energyKeV) const {
    const double position = energyKeV / kStepKeV;
    // Zero, negative or NaN energies take the first computed normalisation, because entry 0 holds
    // only a placeholder 0.
    if (!(position > 0)) return normalisation_[1];
    const std::size_t last = normalisation_.size() - 1;
    if (position >= static_cast<double>(last)) return normalisation_[last];
    const std::size_t i = static_cast<std::size_t>(position);
    // For example, 1.23 keV gives position 24.6, which lies 60 % of the way from entry 24 to entry
    // 25.
    const double t = position - static_cast<double>(i);
    return normalisation_[i] + t * (normalisation_[i + 1] - normalisation_[i]);
}

double IncoherentEnergyTransfer::meanFraction(double energyKeV) const {
    const double position = energyKeV / kStepKeV;
    // Unlike the normalisation, the mean fraction returns 0 at or below zero energy, matching
    // entry 0.
    if (!(position > 0)) return 0.0;
    const std::size_t last = fraction_.size() - 1;
    if (position >= static_cast<double>(last)) return fraction_[last];
    const std::size_t i = static_cast<std::size_t>(position);
    const double t = position - static_cast<double>(i);
    return fraction_[i] + t * (fraction_[i + 1] - fraction_[i]);
}

KermaTable::KermaTable(const CrossSectionTable& table, const IncoherentEnergyTransfer& transfer) {
    // 150.5 / 0.01 + 1 gives 15051 entries.
    const int points = static_cast<int>(std::lround(kTopKeV / kStepKeV)) + 1;
    values_.resize(points);
    for (int i = 1; i < points; ++i) {
        const double energy = i * kStepKeV;
        // Uses the table's own log-log interpolation; coherent scattering enters the total
        // attenuation but not kappa, since it deposits nothing.
        const Coefficients mu = coefficientsAt(table, static_cast<float>(energy));
        values_[i].totalMu = static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent;
        values_[i].kappa = energy * (static_cast<double>(mu.photoelectric) +
                                     static_cast<double>(mu.incoherent) * transfer.meanFraction(energy));
    }
    // Entry 0 copies entry 1, so energies below 0.01 keV read the lowest computed values instead
    // of zeros.
    values_[0] = values_[1];
}

}  // namespace velmora
