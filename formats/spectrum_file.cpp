#include "formats/spectrum_file.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/text_file.h"

namespace velmora {

namespace {
constexpr int kHeaderLines = 9;
constexpr int kHeaderBytes = 30;

}  // namespace

Spectrum parseSpectrumFile(std::string_view bytes, const std::string& fileName) {
    const int needed = kHeaderLines + kSpectrumBins;
    const std::vector<std::string> lines = splitLines(bytes, needed);
    if (static_cast<int>(lines.size()) < needed) {
        throw InputError(fileName, static_cast<int>(lines.size()) + 1, "",
                         "the file ends early: 9 header lines and 300 bin records are needed");
    }

    Spectrum spectrum;
    for (int i = 0; i < kHeaderLines; ++i) {
        std::string text = lines[i].substr(0, kHeaderBytes);
        text.resize(kHeaderBytes, ' ');
        spectrum.header[i] = std::move(text);
    }
    for (int k = 1; k <= kSpectrumBins; ++k) {
        const int lineNumber = kHeaderLines + k;
        const std::string& line = lines[lineNumber - 1];
        readColumnFloat(line, 1, 6, 1, fileName, lineNumber, "energy (columns 1-6)");  // position gives the energy
        spectrum.weight[k] = readColumnFloat(line, 7, 15, 5, fileName, lineNumber, "intensity (columns 7-15)");
        // A negative intensity has no meaning as a photon count, and it would
        // raise every other bin's share above its own.
        if (spectrum.weight[k] < 0.0f) {
            throw InputError(fileName, lineNumber, "intensity (columns 7-15)", "must not be negative");
        }
    }

    float sum = 0.0f;
    for (int k = 1; k <= kSpectrumBins; ++k) sum = static_cast<float>(static_cast<double>(sum) + spectrum.weight[k]);
    if (!(sum > 0.0f) || !std::isfinite(sum)) {
        throw InputError(fileName, 0, "intensities (columns 7-15)",
                         "the intensities of the 300 bins must add up to a positive number");
    }
    spectrum.weightSum = sum;
    for (int k = 1; k <= kSpectrumBins; ++k) {
        spectrum.weight[k] = static_cast<float>(static_cast<double>(spectrum.weight[k]) / sum);
    }

    int highest = kSpectrumBins;
    while (highest > 1 && spectrum.weight[highest] == 0.0f) --highest;
    spectrum.binLimit = highest + 1;
    return spectrum;
}

std::int64_t historiesInBin(float weight, float photonCount) {
    const double histories = std::trunc(static_cast<double>(weight) * static_cast<double>(photonCount));
    // Defined for every product: none below one history (nor for a product
    // that is not a number), and a count beyond 64 bits held at the largest.
    if (!(histories >= 1.0)) return 0;
    if (histories >= 0x1p63) return INT64_MAX;
    return static_cast<std::int64_t>(histories);
}

}  // namespace velmora
