// What the exact primary needs to know of a study's spectrum and media, one
// entry per spectrum bin that runs histories: how many, at which energy, how
// strongly each slab between the outer face (z = 0) and the phantom's far face
// attenuates and scatters them, and how the scoring layer takes up their
// energy. The geometry of layers is reduced to this, so that any stack of
// slabs (a couch, supports, air gaps, a phantom of any material) can feed it.
#pragma once

#include <vector>

#include "engine/geometry/geometry_description.h"
#include "engine/geometry/layered_geometry.h"
#include "engine/physics/interaction_data.h"
#include "engine/spectrum/spectrum.h"

namespace velmora {

struct PrimaryLine {
    double histories = 0;
    double energyKeV = 0;
    // Linear coefficients of each slab (z = 0 first, the phantom's last), 1/cm:
    // the total, and its coherent and incoherent parts.
    std::vector<double> slabMu, slabCoherentMu, slabIncoherentMu;
    // Sum of mu t over the slabs above the phantom, along z (a ray of secant
    // lambda crosses lambda times this optical depth).
    double aboveOpticalDepth = 0;
    double phantomMu = 0;     // the phantom slab's total, 1/cm
    double depositPerCm = 0;  // kappa(E) in the scoring layer, keV/cm
};

struct PrimaryLines {
    std::vector<PrimaryLine> transported;  // energies at or above the cut-off
    std::vector<double> slabTops;          // z of each slab's top face; the phantom's surface last
    double surfaceDepthCm = 0;             // of the phantom's entrance surface
    // keV of the histories that start below the 5 keV cut-off: the transport
    // leaves them where they enter, at z = 0.
    double startDepositKeV = 0;

    // The slab that holds depth z.
    int slabAt(double z) const {
        int k = 0;
        while (k + 1 < static_cast<int>(slabTops.size()) && z >= slabTops[k + 1]) ++k;
        return k;
    }
};

// The optical depth of a line, along z, from z = 0 to depth z.
double verticalOpticalDepth(const PrimaryLines& lines, const PrimaryLine& line, double z);

// The engine's own block: a water couch of `couchCm` in contact with the water
// phantom, every bin of `spectrum` with its truncated share of `photonCount`,
// coefficients as the transport interpolates them and kappa as the
// track-length estimator forms it.
PrimaryLines waterPrimaryLines(const InteractionData& data, const Spectrum& spectrum, float photonCount,
                               float couchCm);

// A layered geometry: each slab's material at its density; kappa of the
// phantom's medium (times its density) or of water (`water`'s tables).
PrimaryLines layeredPrimaryLines(const InteractionData& water, const Spectrum& spectrum, float photonCount,
                                 const LayeredGeometry& geometry, DoseTo doseTo);

}  // namespace velmora
