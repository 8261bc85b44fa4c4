// The rays of the beam as the source draws them, in double precision and as
// functions of the two start deviates: the ray of deviates (r1, r2) leaves the
// focus through the entry point (20 + e(u), r2 K(r1), 0) with u = (r1 - 0.5) FS,
// exactly the mapping of startPhoton, including its scale factor k(u) across the
// plane of incidence. Every history is one ray, uniform in (r1, r2) on [0, 1)^2,
// so a quantity integrated over (r1, r2) is its expectation per history.
#pragma once

#include "engine/source/photon_source.h"

namespace velmora {

class BeamRays {
public:
    explicit BeamRays(const BeamGeometry& beam);

    // The ray's place in the plane of incidence: a, the x distance from the foot
    // of the focus to the entry point, and K, the largest |y| of an entry point
    // at this r1 (the half field, FS / 2, times k(u)).
    struct InPlane {
        double a = 0;
        double halfWidth = 0;  // K(r1), cm
    };
    InPlane inPlane(double r1) const;

    // da / dr1: how fast the entry point moves along x with the first deviate, cm.
    double entrySpeed(double r1, double a) const;

    // The r1 of the ray that passes depth z (cm below z = 0) at x: outside
    // [0, 1] when that ray lies outside the field, and -infinity for an x that
    // only a ray turned more than 90 degrees from the central ray could reach.
    double r1AtX(double x, double z) const;

    // x of the ray r1 at depth z, and the factor (z + h) / h by which lengths
    // across the beam grow from z = 0 to z.
    double xAt(double a, double z) const { return xFocus_ + a * spread(z); }
    double spread(double z) const { return (z + height_) / height_; }

    // The secant of the ray's angle to the z axis (path length per unit depth).
    double secant(double a, double yEntry) const;

    double height() const { return height_; }    // h = FSD cos(theta)
    double xFocus() const { return xFocus_; }    // 20 - FSD sin(theta)

private:
    double theta_, fid_, fsd_, fieldSize_;
    double height_, xFocus_;
};

}  // namespace velmora
