#include "engine/primary/primary_lines.h"

#include <algorithm>

#include "engine/physics/energy_transfer.h"
#include "engine/transport/transport.h"

namespace velmora {

double verticalOpticalDepth(const PrimaryLines& lines, const PrimaryLine& line, double z) {
    const double surface = lines.surfaceDepthCm;
    if (z >= surface) return line.aboveOpticalDepth + line.phantomMu * (z - surface);
    return surface > 0.0 ? line.aboveOpticalDepth * z / surface : 0.0;
}

PrimaryLines waterPrimaryLines(const InteractionData& data, const Spectrum& spectrum, float photonCount,
                               float couchCm) {
    PrimaryLines lines;
    lines.surfaceDepthCm = couchCm;
    const int lastBin = std::min(spectrum.binLimit, kSpectrumBins);
    for (int bin = 2; bin <= lastBin; ++bin) {
        const std::int64_t histories = historiesInBin(spectrum.weight[bin], photonCount);
        if (histories <= 0) continue;
        const float energy = binEnergy(bin);
        if (energy < kEnergyCutOffKeV) {
            lines.startDepositKeV += static_cast<double>(histories) * energy;
            continue;
        }
        const Coefficients mu = coefficientsAt(data.crossSections, energy);
        const double total = static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent;
        PrimaryLine line;
        line.histories = static_cast<double>(histories);
        line.energyKeV = energy;
        line.phantomMu = total;
        line.aboveOpticalDepth = total * couchCm;
        line.coherentMu = mu.coherent;
        line.incoherentMu = mu.incoherent;
        line.depositPerCm = expectedDepositPerCm(energy, mu, meanIncoherentEnergyTransfer(data.scatteringFactors, energy));
        lines.transported.push_back(line);
    }
    return lines;
}

}  // namespace velmora
