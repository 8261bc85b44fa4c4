// What the exact primary needs to know of a study's spectrum and media, one
// entry per spectrum bin that runs histories: how many, at which energy, how
// strongly everything between the outer face (z = 0) and the phantom's
// entrance surface attenuates them, and how the phantom itself attenuates them
// and takes up their energy. The geometry of layers is reduced to this, so
// that any stack of slabs (a couch, supports, air gaps) can feed it.
#pragma once

#include <vector>

#include "engine/physics/interaction_data.h"
#include "engine/spectrum/spectrum.h"

namespace velmora {

struct PrimaryLine {
    double histories = 0;
    double energyKeV = 0;
    // Sum of mu t over the slabs above the phantom, along z (a ray of secant
    // lambda crosses lambda times this optical depth).
    double aboveOpticalDepth = 0;
    double phantomMu = 0;           // total attenuation coefficient in the phantom, 1/cm
    double depositPerCm = 0;        // kappa(E) in the scoring layer, keV/cm
    // The phantom's coherent and incoherent parts of phantomMu, 1/cm: where
    // primary photons scatter (the couch of water the same).
    double coherentMu = 0;
    double incoherentMu = 0;
};

struct PrimaryLines {
    std::vector<PrimaryLine> transported;  // energies at or above the cut-off
    double surfaceDepthCm = 0;             // of the phantom's entrance surface
    // keV of the histories that start below the 5 keV cut-off: the transport
    // leaves them where they enter, at z = 0.
    double startDepositKeV = 0;
};

// The optical depth, along z, from z = 0 to depth z (a homogeneous slab above
// the phantom, then the phantom).
double verticalOpticalDepth(const PrimaryLines& lines, const PrimaryLine& line, double z);

// The engine's own block: a water couch of `couchCm` in contact with the water
// phantom, every bin of `spectrum` with its truncated share of `photonCount`,
// coefficients as the transport interpolates them and kappa as the
// track-length estimator forms it.
PrimaryLines waterPrimaryLines(const InteractionData& data, const Spectrum& spectrum, float photonCount,
                               float couchCm);

}  // namespace velmora
