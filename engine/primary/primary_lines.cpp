/*
 * Builds PrimaryLines from a spectrum and a stack of slabs. linesOf walks the spectrum bins from 2
 * up to the lesser of binLimit and kSpectrumBins and skips bins with no histories. Bins below the
 * cut-off add histories times energy to startDepositKeV. Every other bin becomes a line with
 * per-slab linear coefficients, the optical depth above the phantom, and the scoring medium's
 * deposit per cm. waterPrimaryLines and layeredPrimaryLines only assemble the slab list and pick
 * the scoring medium.
 */
#include "engine/primary/primary_lines.h"

#include <algorithm>

#include "engine/physics/energy_transfer.h"
#include "engine/transport/transport.h"

namespace velmora {

namespace {

// The tables pointer is read only while linesOf runs; lines keep copied coefficients, not the
// pointer.
struct SlabMaterial {
    double zTop;
    const MaterialTables* tables;
    double density;
};

// The lines of a stack of slabs; kappa from `scored` (mass coefficients, its S
// table for the mean transfer) times `scoredDensity`.
PrimaryLines linesOf(const Spectrum& spectrum, float photonCount, const std::vector<SlabMaterial>& slabs,
                     const MaterialTables& scored, double scoredDensity) {
    PrimaryLines lines;
    for (const SlabMaterial& slab : slabs) lines.slabTops.push_back(slab.zTop);
    // Needs at least one slab: the last slab's top is taken as the phantom's surface.
    lines.surfaceDepthCm = slabs.back().zTop;
    const int lastBin = std::min(spectrum.binLimit, kSpectrumBins);
    for (int bin = 2; bin <= lastBin; ++bin) {
        const std::int64_t histories = historiesInBin(spectrum.weight[bin], photonCount);
        if (histories <= 0) continue;
        const float energy = binEnergy(bin);
        if (energy < kEnergyCutOffKeV) {
            lines.startDepositKeV += static_cast<double>(histories) * energy;
            continue;
        }
        PrimaryLine line;
        line.histories = static_cast<double>(histories);
        line.energyKeV = energy;
        for (std::size_t k = 0; k < slabs.size(); ++k) {
            const Coefficients mu = coefficientsAt(slabs[k].tables->crossSections, energy);
            const double density = slabs[k].density;
            // The sum is formed in double and scaled by density, turning mass coefficients into
            // 1/cm.
            line.slabMu.push_back((static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent) * density);
            line.slabCoherentMu.push_back(mu.coherent * density);
            line.slabIncoherentMu.push_back(mu.incoherent * density);
            // Every slab but the last adds mu times the gap to the next top; for example, a 1 cm
            // couch of mu 0.2/cm adds 0.2. The phantom slab is left out, since it has no lower end
            // here.
            if (k + 1 < slabs.size()) line.aboveOpticalDepth += line.slabMu.back() * (slabs[k + 1].zTop - slabs[k].zTop);
        }
        line.phantomMu = line.slabMu.back();
        const Coefficients scoredMu = coefficientsAt(scored.crossSections, energy);
        line.depositPerCm =
            expectedDepositPerCm(energy, scoredMu, meanIncoherentEnergyTransfer(scored.scatteringFactors, energy)) *
            scoredDensity;
        lines.transported.push_back(line);
    }
    return lines;
}

}  // namespace

// Slabs are ordered by top. Each one reached counts from its top to the lesser of z and the next
// top, and the last one counts to z. For tops {0, 1}, mu {0.2, 0.3} and z = 1.5, this gives 0.2 +
// 0.15 = 0.35; z <= 0 gives 0.
double verticalOpticalDepth(const PrimaryLines& lines, const PrimaryLine& line, double z) {
    double depth = 0;
    for (std::size_t k = 0; k < lines.slabTops.size(); ++k) {
        const double top = lines.slabTops[k];
        if (z <= top) break;
        const double bottom = k + 1 < lines.slabTops.size() ? std::min(z, lines.slabTops[k + 1]) : z;
        depth += line.slabMu[k] * (bottom - top);
    }
    return depth;
}

PrimaryLines waterPrimaryLines(const InteractionData& data, const Spectrum& spectrum, float photonCount,
                               float couchCm) {
    const MaterialTables water = tablesOf(data);
    std::vector<SlabMaterial> slabs;
    // With couchCm = 0 the only slab starts at z = 0, so aboveOpticalDepth stays 0. Both slabs are
    // water at density 1, so the split only marks the surface in slabTops.
    if (couchCm > 0.0f) slabs.push_back(SlabMaterial{0.0, &water, 1.0});
    slabs.push_back(SlabMaterial{couchCm, &water, 1.0});
    return linesOf(spectrum, photonCount, slabs, water, 1.0);
}

PrimaryLines layeredPrimaryLines(const InteractionData& water, const Spectrum& spectrum, float photonCount,
                                 const LayeredGeometry& geometry, DoseTo doseTo) {
    std::vector<SlabMaterial> slabs;
    for (const Slab& slab : geometry.slabs()) slabs.push_back(SlabMaterial{slab.zTop, slab.tables, slab.density});
    // A support of the phantom's own material and density is merged into its
    // slab; the phantom's surface still begins a slab here.
    const Slab& phantom = geometry.slabs().back();
    // Ending the list at the surface keeps surfaceDepthCm, which linesOf takes from the last top,
    // equal to phantomSurfaceCm.
    if (geometry.phantomSurfaceCm() > phantom.zTop) {
        slabs.push_back(SlabMaterial{geometry.phantomSurfaceCm(), phantom.tables, phantom.density});
    }
    const MaterialTables waterTables = tablesOf(water);
    // Dose to water uses water's tables at density 1; otherwise kappa comes from the phantom's own
    // tables and density.
    return doseTo == DoseTo::water ? linesOf(spectrum, photonCount, slabs, waterTables, 1.0)
                                   : linesOf(spectrum, photonCount, slabs, *phantom.tables, phantom.density);
}

}  // namespace velmora
