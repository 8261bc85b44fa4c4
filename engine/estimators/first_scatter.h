// The first scattering of primary photons near a region, integrated instead of
// taken from the histories. Where primary photons scatter is known without any
// history: along every ray of the source, mu_scatter exp(-tau) per centimetre
// of the ray. Drawing points in a zone about the region, weighted by that
// density, and giving each point the next-event estimate of a photon scattered
// there estimates the dose that first scatterings inside the zone leave in the
// region, with as many scattering points as one chooses rather than the few
// that the histories place there (one history in several hundred sends its
// primary photon near the central square of a large field). The points are
// drawn with density proportional to 1 / rho^2 about the zone's centre (an
// isotropic direction and a distance uniform up to the radius), roughly as the
// contributions fall off. The histories' next-event scorer leaves those
// scatterings out (FirstScatterZone), and keeps the rest: scatterings of
// primary photons farther away, and every scattering of scattered photons.
// Each batch gets its own points from a stream of its own, so that the spread
// between batches includes this part's error too.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/estimators/next_event.h"
#include "engine/primary/beam_rays.h"
#include "engine/primary/primary_lines.h"

namespace velmora {

// The zone about a region whose first scatterings are integrated: the half
// ball of `radiusCm` about the centre of the region's top.
FirstScatterZone firstScatterZone(const RegionNextEvent& target, double radiusCm);

class FirstScatterIntegral {
public:
    FirstScatterIntegral(const BeamGeometry& beam, PrimaryLines lines, const FirstScatterZone& zone,
                         const RegionNextEvent& target, const TransportBox& box);

    // Adds `share` of the zone's first-scatter energy in the region, estimated
    // from `points` collision points, to the region's bins of `grid` (keV of
    // the whole study times share, component 2).
    void addTo(LayerEnergyGrid& grid, std::int64_t points, double share, EstimatorStream& stream) const;

private:
    BeamRays rays_;
    PrimaryLines lines_;
    FirstScatterZone zone_;
    const RegionNextEvent& target_;
    TransportBox box_;
    std::vector<double> cumulative_;  // of the lines' histories, for drawing a line
    double historiesTotal_ = 0;
};

}  // namespace velmora
