// The spectrum chain: TASMICS (Hernandez & Boone 2014) interpolated in voltage
// and energy, heel self-filtration for the anode angle, ripple averaging
// (Boone & Seibert 1997), filtration, and air kerma and HVLs from the engine's
// μen/ρ of air ("Mus-XP.dat").
#include "tools/xtubex/spectrum_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "tools/xtubex/beam_input.h"

namespace velmora::xtubex {
namespace {

// Turns the anode path length in cm into an areal density in g/cm², which the per-bin tungsten μ/ρ
// then turns into the heel attenuation exponent.
constexpr double kTungstenDensityGPerCm3 = 19.3;
// Empirical heel model: the spectra behind TASMICS are taken as those of a 12°
// anode, and the extra tungsten path at another angle θ is
// d(V)·(1/sin θ − 1/sin 12°) with d(V) = 0.53 µm·(V/50 kV)^1.19. Fitted to the
// change of HVL1 with anode angle from 6° to 25° (within about 3 % at 40-150 kV).
constexpr double kReferenceAnodeAngleDeg = 12.0;
// The 0.53 µm path is kept in cm because μ/ρ·ρ·path has to come out dimensionless; at 100 kV the
// path is 0.53e-4·2^1.19 ≈ 1.21e-4 cm.
constexpr double kAnodePathAt50kVCm = 0.53e-4;
constexpr double kAnodePathExponent = 1.19;

// Converts photon energy from keV to J, so that the kerma sum comes out in J/kg.
constexpr double kJoulePerKeV = 1.602177e-16;
// The spectrum is per mm² while μen/ρ is in cm²/g, so the fluence is multiplied by 100 to give
// photons per cm².
constexpr double kPerMm2ToPerCm2 = 100.0;
// Turns cm²/g into cm²/kg, so that J·cm²/kg per cm² gives Gy.
constexpr double kGramPerKilogram = 1000.0;

// std::sin takes radians, so degrees are scaled by π/180 first.
double sinDegrees(double degrees) { return std::sin(degrees * std::numbers::pi / 180.0); }

// Fluence per keV of one TASMICS column at an energy between its 1 keV rows.
double columnFluence(const std::vector<double>& column, double firstEnergyKeV, double energyKeV) {
    // Samples at E = first, first + 1, ...; below the first row the fluence
    // falls linearly to 0 at E = 0.
    const double position = energyKeV - firstEnergyKeV;
    // Energies below the first row ramp linearly from 0 at E = 0; with a first row at 1 keV, 0.5
    // keV gives half of the first value, and negative energies give 0.
    const int count = static_cast<int>(column.size());
    if (position < 0) {
        return firstEnergyKeV > 0 ? column.front() * std::max(0.0, energyKeV) / firstEnergyKeV : 0.0;
    }
    const int lower = static_cast<int>(std::floor(position));
    // At or past the last row no extrapolation is done: a position that is exactly the last index
    // returns the last value, and anything further returns 0.
    if (lower >= count - 1) return lower == count - 1 && position == lower ? column.back() : 0.0;
    const double fraction = position - lower;
    // Linear interpolation between the two neighbouring 1 keV rows; for example, a position of
    // 4.25 weights row 4 by 0.75 and row 5 by 0.25.
    return (1.0 - fraction) * column[lower] + fraction * column[lower + 1];
}

// Evaluates the cubic a0 + a1·V + a2·V² + a3·V³ in Horner form, and clips negative results to 0.
double tasmipRow(const TasmipTable::Row& row, double voltageKV) {
    const double value = row.a0 + voltageKV * (row.a1 + voltageKV * (row.a2 + voltageKV * row.a3));
    return std::max(0.0, value);
}

}  // namespace

int BinnedSpectrum::highestNonZeroBin() const {
    // Scans downwards from bin 300, so the first non-zero bin it finds is the highest; slot 0 is
    // never looked at.
    for (int bin = kBinCount; bin >= 1; --bin) {
        if (fluence[bin] != 0) return bin;
    }
    return 0;
}

double BinnedSpectrum::total() const {
    double sum = 0;
    // Starts at bin 1 because slot 0 of the array is unused.
    for (int bin = 1; bin <= kBinCount; ++bin) sum += fluence[bin];
    return sum;
}

// Skips the unused slot 0; a spectrum with every bin at zero returns 0, which the plot relies on.
double BinnedSpectrum::peak() const { return *std::max_element(fluence.begin() + 1, fluence.end()); }

double tasmicsFluencePerKeV(const TasmicsTable& table, double voltageKV, double energyKeV) {
    // Voltages above the last column are refused rather than extrapolated, so an out-of-range
    // setting surfaces as an error instead of a silent 0.
    if (voltageKV > table.lastVoltageKV()) {
        throw std::invalid_argument("tube voltage above the TASMICS table");
    }
    // Below the first column the result is 0. For E ≥ V it is also 0, since a photon cannot exceed
    // the electrons' kinetic energy.
    if (voltageKV < table.firstVoltageKV || energyKeV >= voltageKV || energyKeV <= 0) return 0.0;
    const double position = voltageKV - table.firstVoltageKV;
    // Example: with a first column at 20 kV, 80.4 kV gives a position of 60.4, so lower is 60 and
    // fraction is 0.4. The clamp keeps lower a valid column index.
    const int lower = std::min(static_cast<int>(std::floor(position)), static_cast<int>(table.fluence.size()) - 1);
    const double fraction = position - lower;
    const double below = columnFluence(table.fluence[lower], table.firstEnergyKeV, energyKeV);
    // Returning early at whole voltages means column lower+1 is never read when V equals the last
    // column.
    if (fraction == 0) return below;
    const double above = columnFluence(table.fluence[lower + 1], table.firstEnergyKeV, energyKeV);
    return (1.0 - fraction) * below + fraction * above;
}

double tasmipFluencePerKeV(const TasmipTable& table, double voltageKV, double energyKeV) {
    // An empty table, E ≥ V, or a non-positive energy gives 0.
    if (energyKeV >= voltageKV || energyKeV <= 0 || table.rows.empty()) return 0.0;
    const double position = energyKeV - table.rows.front().energyKeV;
    // Unlike the TASMICS lookup, there is no ramp to 0 below the first row; such energies give 0.
    if (position < 0) return 0.0;
    const int lower = static_cast<int>(std::floor(position));
    const int count = static_cast<int>(table.rows.size());
    // Any energy from the last row up to 1 keV beyond it takes the last row's value, and energies
    // further out give 0.
    if (lower >= count - 1) return lower == count - 1 ? tasmipRow(table.rows.back(), voltageKV) : 0.0;
    const double fraction = position - lower;
    return (1.0 - fraction) * tasmipRow(table.rows[lower], voltageKV) +
           fraction * tasmipRow(table.rows[lower + 1], voltageKV);
}

// Each phase p of the 20 gets V(1−r) + V·r·|sin(πp/20)|. At 100 kV with 10 % ripple, p = 10 gives
// 100 kV, p = 20 gives 90 kV and p = 5 gives about 97.07 kV. With 0 % ripple every phase is V.
std::array<double, 20> rippleVoltagesKV(double tubeVoltageKV, double ripplePercent) {
    std::array<double, 20> voltages{};
    const double ripple = ripplePercent / 100.0;
    for (int phase = 1; phase <= 20; ++phase) {
        voltages[phase - 1] = tubeVoltageKV * (1.0 - ripple) +
                              tubeVoltageKV * ripple * std::abs(std::sin(std::numbers::pi * phase / 20.0));
    }
    return voltages;
}

// Implements d(V) = 0.53 µm·(V/50 kV)^1.19; at 50 kV this is exactly 0.53e-4 cm.
double anodePathCm(double voltageKV) {
    return kAnodePathAt50kVCm * std::pow(voltageKV / 50.0, kAnodePathExponent);
}

// Precomputes the tungsten μ/ρ and the Al and Cu attenuation per mm once per bin, so that spectra
// and HVL searches do not recompute them. Multiplying μ/ρ by the density gives per cm, and the
// factor 0.1 converts that to per mm.
SpectrumModel::SpectrumModel(ModelTables tables) : tables_(std::move(tables)) {
    const Material tungsten = elementMaterial("W");
    const Material aluminium = elementMaterial("Al");
    const Material copper = elementMaterial("Cu");
    for (int bin = 1; bin <= kBinCount; ++bin) {
        const double energyKeV = binEnergyKeV(bin);
        tungstenMuOverRhoCm2PerG_[bin] = massAttenuationCm2PerG(tungsten, energyKeV);
        aluminiumPerMm_[bin] = massAttenuationCm2PerG(aluminium, energyKeV) * aluminium.densityGPerCm3 * 0.1;
        copperPerMm_[bin] = massAttenuationCm2PerG(copper, energyKeV) * copper.densityGPerCm3 * 0.1;
    }
}

BinnedSpectrum SpectrumModel::tubeSpectrum(double tubeVoltageKV, double anodeAngleDeg, double ripplePercent) const {
    const auto voltages = rippleVoltagesKV(tubeVoltageKV, ripplePercent);
    // Zero at 12°, about 4.76 at 6° (9.567 − 4.810), and about −2.44 at 25°. A negative factor
    // makes the heel term exceed 1, which removes part of the tungsten path assumed at 12°.
    const double extraPathFactor = 1.0 / sinDegrees(anodeAngleDeg) - 1.0 / sinDegrees(kReferenceAnodeAngleDeg);
    BinnedSpectrum spectrum;
    for (const double voltageKV : voltages) {
        // The path depends on the voltage, so each ripple phase gets its own areal density.
        const double anodeArealDensity = kTungstenDensityGPerCm3 * anodePathCm(voltageKV) * extraPathFactor;
        for (int bin = 1; bin <= kBinCount; ++bin) {
            const double energyKeV = binEnergyKeV(bin);
            // Bins rise in energy and the fluence is 0 at E ≥ V, so the rest of this phase is
            // skipped.
            if (energyKeV >= voltageKV) break;
            const double perKeV = tasmicsFluencePerKeV(tables_.tasmics, voltageKV, energyKeV);
            const double heel = std::exp(-tungstenMuOverRhoCm2PerG_[bin] * anodeArealDensity);
            // Fluence per keV times the 0.5 keV bin width gives the fluence in the bin.
            spectrum.fluence[bin] += kBinWidthKeV * perKeV * heel;
        }
    }
    // Averages over the 20 phases; slot 0 stays 0.
    for (double& value : spectrum.fluence) value /= static_cast<double>(voltages.size());
    return spectrum;
}

BinnedSpectrum SpectrumModel::tasmipSpectrum(double tubeVoltageKV) const {
    BinnedSpectrum spectrum;
    for (int bin = 1; bin <= kBinCount; ++bin) {
        spectrum.fluence[bin] = kBinWidthKeV * tasmipFluencePerKeV(tables_.tasmip, tubeVoltageKV, binEnergyKeV(bin));
    }
    return spectrum;
}

BinnedSpectrum SpectrumModel::filtered(const BinnedSpectrum& spectrum, std::span<const Layer> layers) {
    std::vector<double> energies(kBinCount);
    for (int bin = 1; bin <= kBinCount; ++bin) energies[bin - 1] = binEnergyKeV(bin);
    // The transmission factors are indexed from 0, so bin k uses entry k−1.
    const auto transmitted = transmission(layers, energies);
    BinnedSpectrum result;
    for (int bin = 1; bin <= kBinCount; ++bin) result.fluence[bin] = spectrum.fluence[bin] * transmitted[bin - 1];
    return result;
}

double SpectrumModel::airKermaAfter(const BinnedSpectrum& spectrum,
                                    const std::array<double, kBinCount + 1>& attenuationPerMm,
                                    double thicknessMm) const {
    // K = Σ N·E·(μen/ρ)_air: photons/cm² · J · cm²/g · g/kg = Gy.
    double kerma = 0;
    for (int bin = 1; bin <= kBinCount; ++bin) {
        // Empty bins add nothing, so the exponential is not evaluated for them.
        if (spectrum.fluence[bin] == 0) continue;
        // The exponential is the slab's transmission at this bin's energy, which makes the sum the
        // kerma behind the slab.
        kerma += spectrum.fluence[bin] * kPerMm2ToPerCm2 * binEnergyKeV(bin) * kJoulePerKeV *
                 tables_.air.muEnOverRhoCm2PerG[bin] * kGramPerKilogram *
                 std::exp(-attenuationPerMm[bin] * thicknessMm);
    }
    return kerma;
}

double SpectrumModel::thicknessForKermaFraction(const BinnedSpectrum& spectrum,
                                                const std::array<double, kBinCount + 1>& attenuationPerMm,
                                                double fraction) const {
    // The target is a fraction of the kerma with no absorber; 0.5 gives the first HVL and 0.25 the
    // quarter-value thickness.
    const double target = fraction * airKermaAfter(spectrum, attenuationPerMm, 0.0);
    // K(t) falls strictly with t: bracket the root by doubling, then bisect.
    double low = 0.0;
    // Starts at 1 mm and doubles until the kerma drops to the target; low keeps the last thickness
    // still above it. For an HVL of 2.8 mm, high goes 1, 2, 4, leaving low at 2 and high at 4.
    double high = 1.0;
    while (airKermaAfter(spectrum, attenuationPerMm, high) > target) {
        low = high;
        high *= 2.0;
        if (high > 1e6) throw std::domain_error("half-value layer beyond 1 km");
    }
    // Bisection stops once the bracket is narrower than 1e-9 of high, or after 100 steps; the
    // kerma at the midpoint decides which end moves.
    for (int step = 0; step < 100 && high - low > 1e-9 * high; ++step) {
        const double middle = 0.5 * (low + high);
        (airKermaAfter(spectrum, attenuationPerMm, middle) > target ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

BeamQuality SpectrumModel::quality(const BinnedSpectrum& spectrum) const {
    // The negated comparison also catches NaN. The check must come before the division by the
    // total below.
    if (!(airKermaAfter(spectrum, aluminiumPerMm_, 0.0) > 0)) {
        throw std::domain_error("The filtration absorbs the whole beam.");
    }
    BeamQuality quality;
    double fluenceEnergy = 0;
    for (int bin = 1; bin <= kBinCount; ++bin) fluenceEnergy += spectrum.fluence[bin] * binEnergyKeV(bin);
    // The check above ensures that not every bin is empty.
    quality.meanEnergyKeV = fluenceEnergy / spectrum.total();

    quality.hvl1MmAl = thicknessForKermaFraction(spectrum, aluminiumPerMm_, 0.5);
    // The second HVL is the extra thickness from half to a quarter of the kerma; for example, 2.8
    // mm to half and 6.5 mm to a quarter give 3.7 mm.
    quality.hvl2MmAl = thicknessForKermaFraction(spectrum, aluminiumPerMm_, 0.25) - quality.hvl1MmAl;
    quality.hvl1MmCu = thicknessForKermaFraction(spectrum, copperPerMm_, 0.5);
    quality.hvl2MmCu = thicknessForKermaFraction(spectrum, copperPerMm_, 0.25) - quality.hvl1MmCu;
    // Converts Gy to µGy.
    quality.airKermaMicroGyPerMAs = airKermaAfter(spectrum, aluminiumPerMm_, 0.0) * 1e6;
    return quality;
}

Beam SpectrumModel::computeBeam(const BeamSettings& settings) const {
    // Settings are checked before any material lookup, so an invalid setting throws
    // std::invalid_argument from here.
    requireValidSettings(settings);
    std::vector<Layer> layers;
    layers.push_back({elementMaterial("Al"), settings.aluminiumMm});
    layers.push_back({elementMaterial("Cu"), settings.copperMm});
    // The extra layer is added only when a filter is named; its material comes from the label.
    if (!settings.extraFilter.empty()) layers.push_back({extraFilterMaterial(settings.extraFilter), settings.extraFilterMm});

    Beam beam;
    beam.spectrum =
        filtered(tubeSpectrum(settings.tubeVoltageKV, settings.anodeAngleDeg, settings.ripplePercent), layers);
    beam.quality = quality(beam.spectrum);
    return beam;
}

}  // namespace velmora::xtubex
