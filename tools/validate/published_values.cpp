// The coefficient columns of "Mus-XP.dat", their ratio between rows, and the
// geometry of a case.
#include "tools/validate/published_values.h"

#include <algorithm>
#include <cmath>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/text_file.h"

namespace velmora::validate {

namespace {

// Reads one fixed-width field. Anything but a finite value above zero is an InputError, which also
// keeps the logarithms in logLog defined.
double positiveField(std::string_view line, int first, int last, const std::string& fileName, int lineNumber,
                     const char* name) {
    const auto value = parseColumnField(columnSlice(line, first, last), 0);
    if (!value || !std::isfinite(*value) || *value <= 0) {
        throw InputError(fileName, lineNumber,
                         "columns " + std::to_string(first) + "-" + std::to_string(last) + " (" + name + ")",
                         "not a positive number");
    }
    return *value;
}

// Log-log interpolation of `values` (rows lower and lower + 1) at `energyKeV`.
double logLog(const std::array<double, kCoefficientRows + 1>& values, int lower, double energyKeV) {
    const double e0 = kRowStepKeV * lower;
    const double e1 = kRowStepKeV * (lower + 1);
    // t is the position in log energy. For example, 10.25 keV between rows 20 and 21 (10 and 10.5
    // keV) gives t ≈ 0.506; above 150 keV, t exceeds 1 and the last interval is extended.
    const double t = std::log(energyKeV / e0) / std::log(e1 / e0);
    return std::exp(std::log(values[lower]) + t * (std::log(values[lower + 1]) - std::log(values[lower])));
}

}  // namespace

EnergyAbsorptionCoefficients parseEnergyAbsorptionCoefficients(std::string_view bytes, const std::string& fileName) {
    const auto lines = splitLines(bytes);
    // Fewer than 300 lines is an error, reported at the line after the last one; lines beyond 300
    // are ignored.
    if (lines.size() < static_cast<std::size_t>(kCoefficientRows)) {
        throw InputError(fileName, static_cast<int>(lines.size()) + 1, "",
                         "the table ends before its " + std::to_string(kCoefficientRows) + " records");
    }
    EnergyAbsorptionCoefficients table;
    // Records fill indices 1 to 300; index 0 of each array stays zero.
    for (int row = 1; row <= kCoefficientRows; ++row) {
        const std::string& line = lines[row - 1];
        table.water[row] = positiveField(line, 36, 48, fileName, row, "mu_en/rho of water");
        table.air[row] = positiveField(line, 49, 61, fileName, row, "mu_en/rho of air");
    }
    return table;
}

double waterToAirRatio(const EnergyAbsorptionCoefficients& table, double energyKeV) {
    const double position = energyKeV / kRowStepKeV;
    const int nearest = static_cast<int>(std::lround(position));
    // An energy within 1e-9 rows of a table row, such as 10 keV at row 20, takes that row's ratio
    // directly.
    if (std::fabs(position - nearest) < 1e-9 && nearest >= 1 && nearest <= kCoefficientRows) {
        return table.water[nearest] / table.air[nearest];
    }
    // The lower row is kept within 1 to 299 so that row lower + 1 exists; 151 keV gives position
    // 302, which is clamped to 299.
    const int lower = std::clamp(static_cast<int>(std::floor(position)), 1, kCoefficientRows - 1);
    return logLog(table.water, lower, energyKeV) / logLog(table.air, lower, energyKeV);
}

int nearestSpectrumBin(double energyKeV) {
    // 10.25 keV gives floor(20.5 + 0.5) = 21, the 10.5 keV bin; results are clamped to bins 2 to
    // 300.
    return std::clamp(static_cast<int>(std::floor(energyKeV / kRowStepKeV + 0.5)), 2, kCoefficientRows);
}

// acos(-1) is pi; a 10 cm circle gives a side of about 8.86 cm.
double equalAreaSquareSide(double diameterCm) { return diameterCm * std::sqrt(std::acos(-1.0)) / 2.0; }

}  // namespace velmora::validate
