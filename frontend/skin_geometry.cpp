/*
 * Places the skin in the engine's geometry from the beam's angle, distances, field and couch, and
 * scales an air kerma to the FSD by the inverse square.
 */
#include "frontend/skin_geometry.h"

#include <cmath>
#include <numbers>

namespace velmora {

std::optional<SkinGeometry> skinGeometry(double incidenceAngleDegrees, double fidCm, double fsdCm,
                                         double fieldSizeAtFidCm, double couchThicknessCm) {
    for (const double value : {incidenceAngleDegrees, fidCm, fsdCm, fieldSizeAtFidCm, couchThicknessCm}) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    if (std::abs(incidenceAngleDegrees) >= 90 || !(fidCm > 0)) return std::nullopt;
    const double cosine = std::cos(incidenceAngleDegrees * std::numbers::pi / 180);
    SkinGeometry geometry;
    // With θ = 30°, FSD 55 cm and couch 1.5 cm: 55 + 1.5 / 0.866 = 56.732 cm, so a 20 cm field at
    // FID 100 cm is 11.35 cm wide there.
    geometry.skinDistanceCm = fsdCm + couchThicknessCm / cosine;
    geometry.fieldSideAtSkinCm = fieldSizeAtFidCm * geometry.skinDistanceCm / fidCm;
    return geometry;
}

double airKermaAtFsd(double airKerma, double statedDistanceCm, double fsdCm) {
    const double ratio = statedDistanceCm / fsdCm;
    return airKerma * ratio * ratio;
}

}  // namespace velmora
