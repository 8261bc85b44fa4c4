#include "engine/estimators/first_scatter.h"

#include <algorithm>
#include <cmath>

namespace velmora {

FirstScatterZone firstScatterZone(const RegionNextEvent& target, double radiusCm) {
    return FirstScatterZone{0.5 * (target.x0() + target.x1()), target.top(), radiusCm};
}

FirstScatterIntegral::FirstScatterIntegral(const BeamGeometry& beam, PrimaryLines lines,
                                           const FirstScatterZone& zone, const RegionNextEvent& target,
                                           const TransportBox& box)
    : rays_(beam), lines_(std::move(lines)), zone_(zone), target_(target), box_(box) {
    for (const PrimaryLine& line : lines_.transported) {
        historiesTotal_ += line.histories;
        cumulative_.push_back(historiesTotal_);
    }
}

void FirstScatterIntegral::addTo(LayerEnergyGrid& grid, std::int64_t points, double share,
                                 EstimatorStream& stream) const {
    if (points <= 0 || historiesTotal_ <= 0 || !(zone_.radius > 0)) return;
    // Each point: a line drawn in proportion to its histories, a place drawn
    // with density 1 / (2 pi R rho^2) on the half ball (an isotropic direction
    // turned to y >= 0, a distance uniform in [0, R)); its estimate is all
    // histories x the scattering density of one history of that line there x
    // the next-event estimate / that density.
    const double scale = historiesTotal_ * share / static_cast<double>(points);
    for (std::int64_t i = 0; i < points; ++i) {
        const double pick = stream.uniform() * historiesTotal_;
        const std::size_t k = std::min<std::size_t>(
            std::upper_bound(cumulative_.begin(), cumulative_.end(), pick) - cumulative_.begin(),
            cumulative_.size() - 1);
        const PrimaryLine& line = lines_.transported[k];
        const double cosine = 2.0 * stream.uniform() - 1.0, angle = 2.0 * M_PI * stream.uniform();
        const double sine = std::sqrt(std::max(0.0, 1.0 - cosine * cosine));
        const double rho = zone_.radius * stream.uniform();
        const double x = zone_.x + rho * sine * std::cos(angle);
        const double y = rho * std::fabs(sine * std::sin(angle));
        const double z = zone_.z + rho * cosine;
        if (!(x > box_.xMin && x < box_.xMax && y < box_.yMax && z > box_.zMin && z < box_.zMax)) continue;
        const double inverseDensity = 2.0 * M_PI * zone_.radius * rho * rho;

        // The ray through the point: its deviates, and how densely the rays
        // of one history (uniform in r1 and r2) fill space there.
        const double r1 = rays_.r1AtX(x, z);
        if (!(r1 >= 0.0 && r1 < 1.0)) continue;
        const BeamRays::InPlane ray = rays_.inPlane(r1);
        const double spread = rays_.spread(z);
        const double r2 = y / (ray.halfWidth * spread);
        if (!(r2 < 1.0)) continue;
        const double yEntry = r2 * ray.halfWidth;
        const double secant = rays_.secant(ray.a, yEntry);
        const double raysPerArea = 1.0 / (rays_.entrySpeed(r1, ray.a) * ray.halfWidth * spread * spread);
        const double arriving = raysPerArea * secant * std::exp(-secant * verticalOpticalDepth(lines_, line, z));

        Scattering s;
        s.x = x;
        s.y = y;
        s.z = z;
        const double dx = x - rays_.xFocus(), dz = z + rays_.height();
        const double length = std::sqrt(dx * dx + y * y + dz * dz);
        s.ux = dx / length;
        s.uy = y / length;
        s.uz = dz / length;
        s.energyKeV = line.energyKeV;
        for (const bool coherent : {false, true}) {
            s.coherent = coherent;
            const RegionNextEvent::Score score = target_.estimate(s, stream);
            if (score.keV == 0.0) continue;
            const int slab = lines_.slabAt(z);
            const double mu = coherent ? line.slabCoherentMu[slab] : line.slabIncoherentMu[slab];
            target_.add(grid, score.x, score.y, scale * inverseDensity * arriving * mu * score.keV);
        }
    }
}

}  // namespace velmora
