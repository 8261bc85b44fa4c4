/*
 * Builds the tables a layered study shares, once per study. Each distinct material gets a fine
 * grid of total coefficients, its coefficient and incoherent-function tables, and one coherent x
 * per deviate. LayeredTables maps each slab to a material, records which materials share energy
 * rows, and flags which materials get Kahn memos.
 */
#include "engine/transport/layered_transport.h"

#include <cmath>

namespace velmora {

namespace {
constexpr double kMemoisedMassThickness = 1.0;  // g/cm2
}  // namespace

TotalCoefficientGrid::TotalCoefficientGrid(const LogCoefficientTable& coefficients) {
    // (160 − 5) × 50 = 7750 steps, so 7751 values are stored, the last one at 160 keV; at()
    // interpolates between neighbouring values.
    const int steps = static_cast<int>(std::lround((kHighestKeV - kLowestKeV) * kStepsPerKeV));
    for (int k = 0; k <= steps; ++k) {
        const Coefficients mu = coefficients.at(static_cast<float>(kLowestKeV + k / kStepsPerKeV));
        values_.push_back(static_cast<float>(static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric));
    }
}

MaterialPhysics::MaterialPhysics(const MaterialTables& materialTables, const CertifiedElementary& math,
                                 const DeviateTables& deviates)
    : tables(materialTables),
      coefficients(materialTables.crossSections, math),
      incoherentFunction(materialTables.scatteringFactors),
      coherentX(kDeviateCount),
      total(coefficients) {
    for (std::int32_t v = 0; v < kDeviateCount; ++v) {
        coherentX[v] = sampleCoherentX(materialTables.scatteringFactors, materialTables.coherentCdf, deviates.deviate[v]);
    }
}

LayeredTables::LayeredTables(const InteractionData& water, const BeamGeometry& beam, const LayeredGeometry& layered)
    : geometry(layered),
      deviates(water),
      source(beam, deviates),
      box(layered.box()),
      waterCoefficients(water.crossSections, math) {
    for (const Slab& slab : geometry.slabs()) {
        int index = 0;
        while (index < static_cast<int>(materials.size()) && &materials[index]->tables != slab.tables) ++index;
        if (index == static_cast<int>(materials.size())) {
            materials.push_back(std::make_unique<MaterialPhysics>(*slab.tables, math, deviates));
        }
        regions.push_back(Region{slab.zTop, slab.zBottom, index, slab.density});
    }
    // The last slab is the phantom, as walk treats it.
    phantomMaterial = regions.back().material;
    for (std::size_t m = 0; m < materials.size(); ++m) {
        int grid = 0;
        while (!materials[grid]->coefficients.sameEnergies(materials[m]->coefficients)) ++grid;
        energyGrid.push_back(grid);
    }
    std::vector<double> massThickness(materials.size(), 0.0);
    for (const Region& r : regions) {
        // For example, a 0.5 cm slab at density 1.2 adds 0.6 g/cm2, which alone stays below the 1
        // g/cm2 memo threshold.
        massThickness[r.material] += (static_cast<double>(r.zBottom) - r.zTop) * r.density;
    }
    for (std::size_t m = 0; m < materials.size(); ++m) {
        memoised.push_back(static_cast<int>(m) == phantomMaterial || massThickness[m] >= kMemoisedMassThickness);
    }
}

}  // namespace velmora
