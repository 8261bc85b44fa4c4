/*
 * Follows one photon history flight by flight. Each pass looks up the attenuation coefficients at
 * the current energy, draws a flight length and an interaction choice, and moves the photon. It
 * then ends the history by cut-off, escape or absorption, or it scatters the photon coherently or
 * incoherently and loops. A cut-off or an absorption deposits all the remaining energy at the
 * photon's position, and incoherent scattering deposits the energy lost. Draws come in a fixed
 * order each pass: the pair of uniforms, then the sampler's draws, then turnDirection's.
 */
#include "engine/transport/transport.h"

#include <cmath>

#include "engine/physics/scattering.h"

namespace velmora {

namespace {
bool outsideBox(const TransportBox& box, float x, float y, float z) {
    // A point on a face counts as outside, and so does a point that is not a
    // number: the test is true only for a coordinate strictly inside.
    return !(x > box.xMin && x < box.xMax && y > box.yMin && y < box.yMax && z > box.zMin && z < box.zMax);
}
}  // namespace

HistoryEnd transportPhoton(PhotonState& photon, const InteractionData& data, const TransportBox& box,
                           UniformGenerator& generator, DoseTally& tally, TransportCounts* counts) {
    for (;;) {
        if (photon.energy < kEnergyCutOffKeV) {
            tally.deposit(photon.component, photon.x, photon.y, photon.z, photon.energy);
            return HistoryEnd::cutOff;
        }

        if (counts) ++counts->flights;
        const Coefficients mu = coefficientsAt(data.crossSections, photon.energy);
        // The limits are cumulative fractions of the total, summed in double and rounded once. For
        // example, photoelectric 0.2, coherent 0.1 and incoherent 0.7 give a total of 1.0, a
        // photoelectric limit of 0.2 and a coherent limit of 0.3. An r2 below 0.2 then absorbs,
        // one from 0.2 up to 0.3 scatters coherently, and the rest scatter incoherently.
        const float total = static_cast<float>(static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent);
        const float photoelectricLimit = static_cast<float>(static_cast<double>(mu.photoelectric) / total);
        const float coherentLimit =
            static_cast<float>((static_cast<double>(mu.photoelectric) + mu.coherent) / total);

        float r1 = generator.uniform();
        float r2 = generator.uniform();
        // r2 is redrawn with r1, so every pass consumes its draws in pairs and the sequence
        // matches the tabulated form, which redraws both too.
        while (r1 <= 0.0f) {  // -ln(0) has no flight length
            r1 = generator.uniform();
            r2 = generator.uniform();
        }
        // The flight length is -ln(r1)/total. For example, r1 = 0.5 and a total of 0.2 give about
        // 3.466 in the inverse unit of the total.
        const float flight = static_cast<float>(-std::log(static_cast<double>(r1)) / total);

        // The position is advanced in double from the float direction cosines and rounded to float
        // per axis. A photon that leaves deposits nothing.
        const double s = flight;
        const float x = static_cast<float>(photon.x + static_cast<double>(photon.cosPhi) * photon.sinTheta * s);
        const float y = static_cast<float>(photon.y + static_cast<double>(photon.sinPhi) * photon.sinTheta * s);
        const float z = static_cast<float>(photon.z + static_cast<double>(photon.cosTheta) * s);
        if (outsideBox(box, x, y, z)) return HistoryEnd::escaped;
        photon.x = x;
        photon.y = y;
        photon.z = z;

        // The whole energy is deposited at the new position, under the component the photon
        // carries.
        if (r2 < photoelectricLimit) {
            tally.deposit(photon.component, photon.x, photon.y, photon.z, photon.energy);
            return HistoryEnd::absorbed;
        }
        float energyAfter = photon.energy;
        ScatteringAngle angle;
        if (r2 < coherentLimit) {
            if (counts) ++counts->coherent;
            angle = sampleCoherent(photon.energy, data.scatteringFactors, data.coherentCdf, generator);
        } else {
            if (counts) ++counts->incoherent;
            const IncoherentResult incoherent = sampleIncoherent(photon.energy, data.scatteringFactors, generator);
            energyAfter = incoherent.energyAfter;
            angle = incoherent.angle;
            // The energy lost, the difference rounded to float, stays at the scattering site
            // (kerma approximation).
            tally.deposit(photon.component, photon.x, photon.y, photon.z,
                          static_cast<float>(static_cast<double>(photon.energy) - energyAfter));
        }
        turnDirection(photon, angle, generator);
        photon.energy = energyAfter;
        // Any scattering marks the photon as component 2. Earlier passes keep the component the
        // source gave it.
        photon.component = 2;
    }
}

}  // namespace velmora
