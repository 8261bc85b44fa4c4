// The arithmetic that turns the published tables into dose per air kerma, and
// the set-up of each case: the mass energy-absorption coefficients of water and
// air on the engine's 0.5 keV grid, the energy run for a mono-energetic case,
// and the square field of the same area as a circular beam.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora::validate {

inline constexpr int kCoefficientRows = 300;  // 0.5 keV ... 150 keV
inline constexpr double kRowStepKeV = 0.5;

// mu_en/rho of water and of dry air for row k at 0.5 k keV, cm^2/g: the fourth
// and fifth columns of "Mus-XP.dat" (columns 36-48 and 49-61 of each record),
// the table the engine's air kerma comes from.
struct EnergyAbsorptionCoefficients {
    std::array<double, kCoefficientRows + 1> water{};  // 1-based
    std::array<double, kCoefficientRows + 1> air{};
};

// Parses the 300 records; throws InputError naming the file, the record's line
// and the columns of a field that is missing, not a number or not positive.
EnergyAbsorptionCoefficients parseEnergyAbsorptionCoefficients(std::string_view bytes, const std::string& fileName);

// (mu_en/rho) water / (mu_en/rho) air at `energyKeV` (1 ... 152.5 keV): at a
// row's energy the ratio of that row, between rows each coefficient log-log
// interpolated between the two enclosing rows, above 150 keV extrapolated log-log
// along the last interval.
double waterToAirRatio(const EnergyAbsorptionCoefficients& table, double energyKeV);

// Dose to water on the surface per air kerma that a published backscatter
// factor stands for: B x (mu_en/rho) water/air.
inline double publishedDosePerAirKerma(double backscatterFactor, double waterToAirQuotient) {
    return backscatterFactor * waterToAirQuotient;
}

// The spectrum bin a mono-energetic case runs in: the nearest 0.5 keV bin
// (half-way energies go up), within the engine's bins 2 ... 300 (1 ... 150 keV).
int nearestSpectrumBin(double energyKeV);

// Side of the square whose area equals that of a circle of `diameterCm`:
// d sqrt(pi) / 2.
double equalAreaSquareSide(double diameterCm);

}  // namespace velmora::validate
