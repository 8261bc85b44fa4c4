/*
 * Predicts how many histories the engine will run for a typed photon count, and reads the spectrum
 * that prediction rests on. The count first takes the same text round trip as in "Phantom.dat",
 * then each bin's weight multiplies it.
 */
#include "frontend/launch_checks.h"

#include <algorithm>

#include "formats/fixed_width.h"
#include "formats/number_patterns.h"
#include "formats/text_file.h"

namespace velmora {

float photonCountAsWritten(double typedCount) {
    // A count that does not read back gives 0, and so no histories.
    return parseFreeFormatFloat(formatScientificPattern(typedCount, 2)).value_or(0.0f);
}

std::int64_t historiesForCount(const Spectrum& spectrum, double typedCount) {
    const float count = photonCountAsWritten(typedCount);
    std::int64_t total = 0;
    for (int bin = 2; bin <= std::min(spectrum.binLimit, kSpectrumBins); ++bin) {
        const std::int64_t inBin = historiesInBin(spectrum.weight[bin], count);
        // The sum stops at INT64_MAX instead of overflowing.
        if (inBin > INT64_MAX - total) return INT64_MAX;
        total += inBin;
    }
    return total;
}

Spectrum readSpectrumFile(const std::string& path) { return parseSpectrumFile(readWholeFile(path), path); }

}  // namespace velmora
