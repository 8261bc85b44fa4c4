/*
 * Computes the beam's rays in double precision from the two start deviates. The methods give the
 * entry point and half-width for a first deviate and its rate of change. They also map a position
 * at depth back to its first deviate and give the path length per unit depth. Every result is
 * derived from the height h and the focus foot xFocus_, both fixed in the constructor.
 */
#include "engine/primary/beam_rays.h"

#include <cmath>
#include <limits>

namespace velmora {

BeamRays::BeamRays(const BeamGeometry& beam)
    : theta_(beam.incidenceRadians),
      fid_(beam.fid),
      fsd_(beam.fsd),
      fieldSize_(beam.fieldSize),
      height_(static_cast<double>(beam.fsd) * std::cos(static_cast<double>(beam.incidenceRadians))),
      xFocus_(20.0 - static_cast<double>(beam.fsd) * std::sin(static_cast<double>(beam.incidenceRadians))) {}

BeamRays::InPlane BeamRays::inPlane(double r1) const {
    // The steps of inPlaneStart (photon_source.cpp) without their roundings to float.
    const double cosTheta = std::cos(theta_), sinTheta = std::sin(theta_);
    const double u = (r1 - 0.5) * fieldSize_;
    const double a = height_ * std::tan(std::atan(u / fid_) + theta_);
    const double e = a - fsd_ * sinTheta;
    const double p = fsd_ * u / fid_;
    const double d1 = std::sqrt((e - p * cosTheta) * (e - p * cosTheta) + (p * sinTheta) * (p * sinTheta));
    const double toCentralEntry = std::sqrt(fsd_ * fsd_ + u * u);
    // The sign of e decides whether the in-plane offset d1 lengthens or shortens the distance to
    // the central entry point.
    const double d = e >= 0.0 ? toCentralEntry + d1 : toCentralEntry - d1;
    const double k = d / std::sqrt(fid_ * fid_ + u * u);
    return InPlane{a, 0.5 * fieldSize_ * k};
}

double BeamRays::entrySpeed(double r1, double a) const {
    // a = h tan(atan(u / FID) + theta), u = (r1 - 0.5) FS.
    const double u = (r1 - 0.5) * fieldSize_;
    const double slope = a / height_;
    // Chain rule: a = h tan(phi) with phi = atan(u / FID) + theta gives da / dphi = h (1 + (a /
    // h)^2), dphi / du = FID / (FID^2 + u^2) and du / dr1 = FS.
    return fieldSize_ * height_ * (1.0 + slope * slope) * fid_ / (fid_ * fid_ + u * u);
}

double BeamRays::r1AtX(double x, double z) const {
    // Dividing by the spread takes the x offset at depth z back to the entry plane.
    const double a = (x - xFocus_) / spread(z);
    const double alpha = std::atan(a / height_) - theta_;  // angle to the central ray
    // At alpha <= -pi/2 the tangent would wrap to the wrong side; a NaN alpha also returns
    // -infinity.
    if (!(alpha > -0.5 * M_PI)) return -std::numeric_limits<double>::infinity();
    // This inverts u = FID tan(alpha) and u = (r1 - 0.5) FS.
    return fid_ * std::tan(alpha) / fieldSize_ + 0.5;
}

double BeamRays::secant(double a, double yEntry) const {
    // The ray runs from the focus to an entry point offset (a, yEntry) across and h down, so its
    // length over h is the secant.
    return std::sqrt(a * a + yEntry * yEntry + height_ * height_) / height_;
}

}  // namespace velmora
