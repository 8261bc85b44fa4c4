#include "engine/transport/layered_transport.h"

namespace velmora {

MaterialPhysics::MaterialPhysics(const MaterialTables& materialTables, const CertifiedElementary& math,
                                 const DeviateTables& deviates)
    : tables(materialTables),
      coefficients(materialTables.crossSections, math),
      incoherentFunction(materialTables.scatteringFactors),
      coherentX(kDeviateCount) {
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
    phantomMaterial = regions.back().material;
}

}  // namespace velmora
