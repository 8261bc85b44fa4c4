// The scatter dose of a small region of a scoring layer (the central 1 x 1 cm)
// as a next-event estimate: at a scattering, the energy the scattered photon's
// next flight is expected to leave in the region, instead of what the drawn
// flight leaves there.
//
// A photon scattered at C with energy E flies in direction Omega with the
// density p(Omega) of the sampler that scattered it, with energy E'(Omega), and
// leaves kappa(E') exp(-mu(E') r) p(Omega) / r^2 keV per unit volume at the
// point V a distance r away in that direction. Integrated over the region, that
// is the expectation of what its next flight scores there; summed over every
// scattering of a history, the expectation of the history's scatter dose in the
// region (component 2), so the estimate is unbiased.
//
// The integral is estimated from one point V per scattering: its depth uniform
// in the layer, its place in the plane of that depth drawn with density
// proportional to 1 / r^2 (polar coordinates about the foot of C, uniform in
// angle over the wedge the region fills, and in log(rho^2 + d^2) along each
// ray, d being C's height above that plane). A point's weight is the wedge's
// angle times half the log-ratio of its ray's ends: bounded but for a
// logarithm as C approaches the plane, so that no scattering close to the layer
// scores a large value, and a grazing path through a thin layer never enters
// the estimate. Coherent scattering, whose distribution is peaked forward, has
// its point drawn half the time that way and half the time along a direction
// drawn from that distribution (uniform along the direction's chord through the
// region); a scattering within a few millimetres of the region has some of its
// points drawn along isotropic directions. The point is weighed by the density
// of the whole mixture (one-sample multiple importance sampling, Veach's
// balance heuristic), so that neither a peak of the distribution, nor a
// logarithm of the distance to a plane, nor a long chord makes a large score.
// The points are drawn from a stream of the estimate's own, so the histories
// are those of the analog run, draw for draw.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/physics/energy_transfer.h"
#include "engine/physics/scattering_density.h"
#include "engine/physics/tabulated_physics.h"
#include "engine/source/photon_state.h"
#include "engine/tally/layer_energy_grid.h"

namespace velmora {

// A block of the tally's bins: x bins first ... last (0.1 cm), and the |y|
// bins 1 ... lastYBin, that is -0.1 lastYBin < y < 0.1 lastYBin.
struct ScoringRegion {
    int firstXBin = 196;
    int lastXBin = 205;
    int lastYBin = 5;
};

// How the estimate spends its effort. The defaults were chosen by measurement
// (bench/surface_estimate.cpp, --variants); zero turns a part off.
struct NextEventSettings {
    // First scatterings of primary photons within this radius of the region
    // are integrated (first_scatter.h), with this many points per history.
    double firstScatterRadiusCm = 4.0;
    double firstScatterPointsPerHistory = 0.2;
    // Scatterings farther than this from the region are estimated with
    // probability (distance / this)^-2 and weighted by its inverse.
    double rouletteDistanceCm = 2.0;
};

// The central 1 x 1 cm about the entry of the central ray into the phantom
// (x = 20 + T tan(theta)): ten x bins from `firstXBin`, five |y| bins.
ScoringRegion centralRegion(int firstXBin);

// What scatters a photon: the angular densities of the material it scatters in.
struct ScatteringMedium {
    const IncoherentFunctionTable* incoherentFunction = nullptr;
    const IncoherentEnergyTransfer* transfer = nullptr;  // the incoherent density's normalisation
    const CoherentDensity* coherent = nullptr;
};

// A slab of the block, z from zTop to zBottom: its attenuation (mass
// coefficients times density) and the material a photon scatters in there.
struct MediumSlab {
    double zTop = 0, zBottom = 0;
    const KermaTable* attenuation = nullptr;  // per g/cm3
    double density = 1;                       // g/cm3
    int medium = 0;                           // index into NextEventPhysics::media
};

// Study-wide data of the estimate, read-only and shared by every thread: the
// slabs from z = 0 to the phantom's far face (the last holds the phantom and
// the scoring layers), the media photons scatter in, and kappa of what the
// dose is to (the phantom's medium, or water).
struct NextEventPhysics {
    std::vector<MediumSlab> slabs;
    std::vector<ScatteringMedium> media;
    const KermaTable* scored = nullptr;  // per g/cm3 ...
    double scoredDensity = 1;            // ... times this: kappa per cm in the scoring layer

    // The slab that holds depth z (the first at a face between two).
    int slabAt(double z) const {
        int k = 0;
        while (k + 1 < static_cast<int>(slabs.size()) && z >= slabs[k].zBottom) ++k;
        return k;
    }
    // The optical depth at `energyKeV` of the straight path of length r from
    // depth z0 to depth z1, through the slabs between them.
    double opticalDepth(double energyKeV, double z0, double z1, double r) const;
};

// A block of one medium from z = 0 to zMax: the engine's couch and phantom of water.
NextEventPhysics singleMediumPhysics(const KermaTable& medium, const IncoherentFunctionTable& incoherentFunction,
                                     const IncoherentEnergyTransfer& transfer, const CoherentDensity& coherent,
                                     double zMax);

// The estimate's own random stream: SplitMix64 (as the batches' generators),
// from a seed of its own, with 53-bit uniform deviates. It also keeps the
// coherent normalisation of the last energy asked for.
class EstimatorStream {
public:
    explicit EstimatorStream(std::uint64_t seed) : state_(seed) {}
    // A stream for (energy bin, batch, round) and a purpose, apart from the
    // transport's streams and from each other.
    static std::uint64_t seedFor(int energyBin, int batch, std::uint64_t round, std::uint64_t purpose = 0);
    double uniform() {
        state_ += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53;
    }

    double coherentEnergy = -1, coherentNormalisation = 0;
    const CoherentDensity* coherentMedium = nullptr;

private:
    std::uint64_t state_;
};

// One scattering as the estimate sees it: where, flying which way before, at
// which energy, of which kind.
struct Scattering {
    double x = 0, y = 0, z = 0;
    double ux = 0, uy = 0, uz = 1;  // unit direction before the scattering
    double energyKeV = 0;
    bool coherent = false;
};

// The region of a layer and the estimate of one scattering's next flight into it.
class RegionNextEvent {
public:
    RegionNextEvent(const NextEventPhysics& physics, const ScoringRegion& region, double layerTop,
                    double layerThickness);

    // One point's estimate: keV expected in the region, credited to the bin of
    // the point drawn (so that every bin of the region is estimated without
    // bias too). keV is 0 when the point carries nothing.
    struct Score {
        double x = 0, y = 0, keV = 0;
    };
    Score estimate(const Scattering& scattering, EstimatorStream& stream) const;

    // Adds keV to the region's bin at (x, y), component 2.
    void add(LayerEnergyGrid& grid, double x, double y, double keV) const;
    bool contains(double x, double y, double z) const {
        return z >= top_ && z <= top_ + thickness_ && x >= x0_ && x < x1_ && std::fabs(y) < yHalf_;
    }
    // The squared distance from a point to the region.
    double squaredDistance(double x, double y, double z) const {
        const double dx = x < x0_ ? x0_ - x : (x > x1_ ? x - x1_ : 0.0);
        const double ay = std::fabs(y), dy = ay > yHalf_ ? ay - yHalf_ : 0.0;
        const double dz = z < top_ ? top_ - z : (z > top_ + thickness_ ? z - top_ - thickness_ : 0.0);
        return dx * dx + dy * dy + dz * dz;
    }

    const ScoringRegion& region() const { return region_; }
    double x0() const { return x0_; }
    double x1() const { return x1_; }
    double yHalf() const { return yHalf_; }
    double top() const { return top_; }

private:
    struct Point {
        double x = 0, y = 0, z = 0;
        double weight = 0;  // the region's integral per unit of the integrand at the point
    };
    struct Wedge {
        double startX = 1, startY = 0;  // unit direction of the wedge's first edge
        double span = 0;                // its angle, counterclockwise
    };
    // The directions, seen from the foot (x, y), in which the region lies.
    Wedge wedge(double x, double y) const;
    // A point with density 1 / (weight r^2) per unit volume, and the weight of any given point.
    bool samplePoint(double x, double y, double z, EstimatorStream& stream, Point& point) const;
    double pointWeight(const Wedge& wedge, double x, double y, double z, double vx, double vy, double vz) const;
    // The length of the ray from (x, y, z) along (ux, uy, uz) inside the region; and where it enters.
    double chord(double x, double y, double z, double ux, double uy, double uz, double& enter) const;
    // Within this distance of the region a scattering's point may also be drawn
    // along an isotropic direction.
    static constexpr double kIsotropicReachCm = 0.3;

    // kappa(E') at the point times exp(-tau) along the path from the scattering.
    double kappaAttenuated(double energyAfter, double zFrom, double zTo, double r) const {
        return physics_.scored->at(energyAfter).kappa * physics_.scoredDensity *
               std::exp(-physics_.opticalDepth(energyAfter, zFrom, zTo, r));
    }

    const NextEventPhysics& physics_;
    ScoringRegion region_;
    double x0_, x1_, yHalf_;  // the region, cm
    double top_, thickness_;  // the layer
};

// Where the first scatterings of primary photons are integrated instead of
// taken from the histories (first_scatter.h): a half ball about the centre of
// the region's top, on the side y >= 0 (primary photons never reach y < 0).
// The histories' estimate leaves out the scatterings of component-1 photons
// inside it.
struct FirstScatterZone {
    double x = 0, z = 0;  // centre
    double radius = 0;
    bool contains(double px, double py, double pz) const {
        const double dx = px - x, dz = pz - z;
        return py >= 0.0 && dx * dx + py * py + dz * dz < radius * radius;
    }
};

// The scorer of the histories: the next-event estimate at every scattering
// (of scattered photons, and of primary ones outside the first-scatter zone).
// Scatterings farther than a roulette distance from the region, whose share is
// small and smooth, are estimated with probability (roulette distance /
// distance)^2 and weighted by its inverse (Russian roulette: no bias, a
// fraction of the work).
class NextEventScorer {
public:
    NextEventScorer(const RegionNextEvent& target, const FirstScatterZone& zone, double rouletteDistanceCm,
                    LayerEnergyGrid& grid, EstimatorStream& stream)
        : target_(target), zone_(zone), roulette_(rouletteDistanceCm), grid_(grid), stream_(stream) {}

    void flight(const PhotonState&, FlightCoefficients, float, float, float) {}
    void interaction(const PhotonState&, float) {}
    // A scattered photon that falls below the cut-off leaves its energy where it
    // stands, with no flight to estimate: scored where it happens.
    void cutOff(const PhotonState& photon) {
        if (photon.component == 2 && target_.contains(photon.x, photon.y, photon.z)) {
            target_.add(grid_, photon.x, photon.y, photon.energy);
        }
    }
    // `photon` at the scattering point, with its direction and energy before it.
    void scattering(const PhotonState& photon, bool coherent);

private:
    const RegionNextEvent& target_;
    const FirstScatterZone& zone_;
    double roulette_;
    LayerEnergyGrid& grid_;
    EstimatorStream& stream_;
};

}  // namespace velmora
