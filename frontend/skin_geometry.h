// Where the skin lies in the engine's geometry. The engine measures its FSD
// along the central ray to the couch's outer face; the phantom's entrance
// surface (the skin) lies T / cos θ further on.
#pragma once

#include <optional>

namespace velmora {

struct SkinGeometry {
    double skinDistanceCm = 0;     // focus to skin along the central ray: FSD + T / cos θ
    double fieldSideAtSkinCm = 0;  // the square field's side across the central ray there
};

// Nothing when the values describe no beam the engine would run (|θ| ≥ 90°,
// FID not positive, or a value that is not finite).
std::optional<SkinGeometry> skinGeometry(double incidenceAngleDegrees, double fidCm, double fsdCm,
                                         double fieldSizeAtFidCm, double couchThicknessCm);

// The absolute air kerma at the FSD (the engine's normalisation point) from a
// value stated at another distance from the focus, by the inverse square.
double airKermaAtFsd(double airKerma, double statedDistanceCm, double fsdCm);

}  // namespace velmora
