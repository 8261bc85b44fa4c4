#include "engine/estimators/next_event.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/physics/scattering.h"
#include "engine/transport/transport.h"

namespace velmora {

namespace {

constexpr double kBinWidthCm = 0.1;
constexpr double kTwoPi = 2.0 * M_PI;

std::uint64_t splitMixFinal(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The part [enter, leave] of the ray f + t (cx, cy), t >= 0, inside the
// rectangle [x0, x1] x [y0, y1]; false when it misses.
struct Direction {
    double x, y, z;
};

// The direction at angle acos(c) from the scattering's incoming one, at azimuth psi.
Direction turned(const Scattering& s, double c, double psi) {
    const double sn = std::sqrt(std::max(0.0, 1.0 - c * c));
    // Two unit vectors perpendicular to u, and u itself.
    double ax, ay, az;
    if (std::fabs(s.uz) < 0.9) {
        const double n = std::sqrt(s.ux * s.ux + s.uy * s.uy);
        ax = -s.uy / n;
        ay = s.ux / n;
        az = 0.0;
    } else {
        const double n = std::sqrt(s.uy * s.uy + s.uz * s.uz);
        ax = 0.0;
        ay = s.uz / n;
        az = -s.uy / n;
    }
    const double bx = s.uy * az - s.uz * ay, by = s.uz * ax - s.ux * az, bz = s.ux * ay - s.uy * ax;
    const double cp = std::cos(psi), sp = std::sin(psi);
    return Direction{c * s.ux + sn * (cp * ax + sp * bx), c * s.uy + sn * (cp * ay + sp * by),
                     c * s.uz + sn * (cp * az + sp * bz)};
}

bool rayInRectangle(double fx, double fy, double cx, double cy, double x0, double x1, double y0, double y1,
                    double& enter, double& leave) {
    enter = 0;
    leave = std::numeric_limits<double>::infinity();
    const auto clip = [&](double f, double c, double lo, double hi) {
        if (c == 0.0) return f >= lo && f <= hi;
        double a = (lo - f) / c, b = (hi - f) / c;
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        return enter < leave;
    };
    return clip(fx, cx, x0, x1) && clip(fy, cy, y0, y1);
}

}  // namespace

ScoringRegion centralRegion(int firstXBin) { return ScoringRegion{firstXBin, firstXBin + 9, 5}; }

double NextEventPhysics::opticalDepth(double energyKeV, double z0, double z1, double r) const {
    if (slabs.size() == 1) return slabs[0].attenuation->at(energyKeV).totalMu * slabs[0].density * r;
    const double top = std::min(z0, z1), bottom = std::max(z0, z1);
    if (!(bottom > top)) {  // a path at one depth: inside one slab
        const MediumSlab& slab = slabs[slabAt(top)];
        return slab.attenuation->at(energyKeV).totalMu * slab.density * r;
    }
    // Each slab's share of the depth crossed, scaled to the path's length.
    double depth = 0;
    for (const MediumSlab& slab : slabs) {
        const double overlap = std::min(bottom, slab.zBottom) - std::max(top, slab.zTop);
        if (overlap > 0.0) depth += slab.attenuation->at(energyKeV).totalMu * slab.density * overlap;
    }
    return depth * r / (bottom - top);
}

NextEventPhysics singleMediumPhysics(const KermaTable& medium, const IncoherentFunctionTable& incoherentFunction,
                                     const IncoherentEnergyTransfer& transfer, const CoherentDensity& coherent,
                                     double zMax) {
    NextEventPhysics physics;
    physics.slabs = {MediumSlab{0.0, zMax, &medium, 1.0, 0}};
    physics.media = {ScatteringMedium{&incoherentFunction, &transfer, &coherent}};
    physics.scored = &medium;
    physics.scoredDensity = 1.0;
    return physics;
}

std::uint64_t EstimatorStream::seedFor(int energyBin, int batch, std::uint64_t round, std::uint64_t purpose) {
    // The key of the transport's streams (ChunkGenerator::seedFor), offset by
    // other odd constants than theirs, one per purpose.
    const std::uint64_t key = static_cast<std::uint64_t>(energyBin) << 32 | (round & 0xffffffu) << 8 |
                              (round >> 24) << 48 | static_cast<std::uint32_t>(batch);
    return splitMixFinal(key ^ (0xd1b54a32d192ed03ULL + 0x9e3779b97f4a7c16ULL * purpose));
}

RegionNextEvent::RegionNextEvent(const NextEventPhysics& physics, const ScoringRegion& region, double layerTop,
                                 double layerThickness)
    : physics_(physics),
      region_(region),
      x0_(kBinWidthCm * (region.firstXBin - 1)),
      x1_(kBinWidthCm * region.lastXBin),
      yHalf_(kBinWidthCm * region.lastYBin),
      top_(layerTop),
      thickness_(layerThickness) {}

void RegionNextEvent::add(LayerEnergyGrid& grid, double x, double y, double keV) const {
    const int xBin = std::clamp(static_cast<int>(std::floor(x / kBinWidthCm)) + 1, region_.firstXBin, region_.lastXBin);
    const int yBin = std::clamp(static_cast<int>(std::fabs(y) / kBinWidthCm) + 1, 1, region_.lastYBin);
    grid.addToCell(2, xBin, yBin, keV);
}

RegionNextEvent::Wedge RegionNextEvent::wedge(double x, double y) const {
    if (x >= x0_ && x <= x1_ && std::fabs(y) <= yHalf_) return Wedge{1.0, 0.0, kTwoPi};
    // From a foot outside, the region's extent is bounded by the directions to
    // two corners, which its place beside the rectangle decides.
    const int column = x < x0_ ? 0 : (x > x1_ ? 2 : 1);
    const int row = y < -yHalf_ ? 0 : (y > yHalf_ ? 2 : 1);
    const double left = x0_, right = x1_, low = -yHalf_, high = yHalf_;
    static constexpr int kCorners[3][3][4] = {
        // corners as (x index, y index) pairs: 0 = left/low, 1 = right/high; by row, then column
        {{1, 0, 0, 1}, {1, 0, 0, 0}, {1, 1, 0, 0}},  // below: left, middle, right
        {{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}},  // beside (middle is inside)
        {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 0, 1}},  // above
    };
    const int* c = kCorners[row][column];
    double ax = (c[0] ? right : left) - x, ay = (c[1] ? high : low) - y;
    double bx = (c[2] ? right : left) - x, by = (c[3] ? high : low) - y;
    double cross = ax * by - ay * bx;
    if (cross < 0.0) {
        std::swap(ax, bx);
        std::swap(ay, by);
        cross = -cross;
    }
    const double norm = std::hypot(ax, ay);
    return Wedge{ax / norm, ay / norm, std::atan2(cross, ax * bx + ay * by)};
}

bool RegionNextEvent::samplePoint(double x, double y, double z, EstimatorStream& stream, Point& point) const {
    point.z = top_ + thickness_ * stream.uniform();
    const double d = z - point.z;
    const double d2 = d * d;
    const Wedge w = wedge(x, y);
    const double turn = w.span * stream.uniform();
    const double cosTurn = std::cos(turn), sinTurn = std::sin(turn);
    const double cx = cosTurn * w.startX - sinTurn * w.startY, cy = sinTurn * w.startX + cosTurn * w.startY;
    double enter, leave;
    if (!rayInRectangle(x, y, cx, cy, x0_, x1_, -yHalf_, yHalf_, enter, leave)) return false;
    const double near = enter * enter + d2, far = leave * leave + d2;
    if (!(near > 0.0)) return false;  // C in the plane and the region: a set of measure zero
    const double logRatio = std::log(far / near);
    const double rho = std::sqrt(std::max(0.0, near * std::exp(logRatio * stream.uniform()) - d2));
    point.x = x + rho * cx;
    point.y = y + rho * cy;
    point.weight = thickness_ * w.span * 0.5 * logRatio;
    return true;
}

double RegionNextEvent::pointWeight(const Wedge& w, double x, double y, double z, double vx, double vy,
                                    double vz) const {
    const double d = z - vz, d2 = d * d;
    double cx = vx - x, cy = vy - y;
    const double rho = std::hypot(cx, cy);
    if (rho > 0.0) {
        cx /= rho;
        cy /= rho;
    } else {
        cx = 1.0;  // the foot itself, inside the region: every ray from it starts at 0
        cy = 0.0;
    }
    double enter, leave;
    if (!rayInRectangle(x, y, cx, cy, x0_, x1_, -yHalf_, yHalf_, enter, leave)) return 0.0;
    const double near = enter * enter + d2, far = leave * leave + d2;
    if (!(near > 0.0)) return std::numeric_limits<double>::infinity();
    return thickness_ * w.span * 0.5 * std::log(far / near);
}

double RegionNextEvent::chord(double x, double y, double z, double ux, double uy, double uz, double& enter) const {
    enter = 0;
    double leave = std::numeric_limits<double>::infinity();
    const auto clip = [&](double p, double u, double lo, double hi) {
        if (u == 0.0) return p >= lo && p <= hi;
        double a = (lo - p) / u, b = (hi - p) / u;
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        return enter < leave;
    };
    if (!clip(x, ux, x0_, x1_) || !clip(y, uy, -yHalf_, yHalf_) || !clip(z, uz, top_, top_ + thickness_)) return 0.0;
    return leave - enter;
}

RegionNextEvent::Score RegionNextEvent::estimate(const Scattering& s, EstimatorStream& stream) const {
    const double energy = s.energyKeV;
    const ScatteringMedium& medium = physics_.media[physics_.slabs[physics_.slabAt(s.z)].medium];
    if (s.coherent && (energy != stream.coherentEnergy || medium.coherent != stream.coherentMedium)) {
        stream.coherentEnergy = energy;
        stream.coherentMedium = medium.coherent;
        stream.coherentNormalisation = medium.coherent->normalisation(energy);
    }
    // The shares of the three ways of drawing the point (one-sample multiple
    // importance sampling): by 1 / r^2 in the layer's planes; along a
    // direction from the coherent distribution, which is peaked forward; along
    // an isotropic direction, for a scattering so close that the region fills
    // much of its sky and 1 / r^2 in a plane would leave a logarithm's spread.
    const bool close = squaredDistance(s.x, s.y, s.z) < kIsotropicReachCm * kIsotropicReachCm;
    const double shareDrawn = s.coherent ? (close ? 0.35 : 0.5) : 0.0;
    const double shareIsotropic = close ? (s.coherent ? 0.3 : 0.5) : 0.0;
    const double sharePolar = 1.0 - shareDrawn - shareIsotropic;

    const Wedge w = wedge(s.x, s.y);
    double vx, vy, vz;
    const double choice = stream.uniform();
    if (choice < sharePolar) {
        Point point;
        if (!samplePoint(s.x, s.y, s.z, stream, point)) return {};
        vx = point.x;
        vy = point.y;
        vz = point.z;
    } else {
        const double c = choice < sharePolar + shareDrawn
                             ? medium.coherent->sampleCosine(energy, [&] { return stream.uniform(); })
                             : 2.0 * stream.uniform() - 1.0;
        const Direction o = turned(s, c, kTwoPi * stream.uniform());
        double enter;
        const double length = chord(s.x, s.y, s.z, o.x, o.y, o.z, enter);
        if (!(length > 0.0)) return {};
        const double along = enter + length * stream.uniform();
        vx = s.x + along * o.x;
        vy = s.y + along * o.y;
        vz = s.z + along * o.z;
    }
    const double dx = vx - s.x, dy = vy - s.y, dz = vz - s.z;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(r > 0.0)) return {};
    const double cosine = std::clamp((s.ux * dx + s.uy * dy + s.uz * dz) / r, -1.0, 1.0);
    double energyAfter = energy, perSteradian;
    if (s.coherent) {
        perSteradian = medium.coherent->perCosine(energy, cosine, stream.coherentNormalisation) / kTwoPi;
    } else {
        energyAfter = energy / (1.0 + energy / kElectronRestEnergyKeV * (1.0 - cosine));
        perSteradian = incoherentDensity(*medium.incoherentFunction, *medium.transfer, energy, cosine) / kTwoPi;
    }
    // Below the cut-off the photon does not fly: it stays at C (and is scored there).
    if (energyAfter < kEnergyCutOffKeV || !(perSteradian > 0.0)) return {};

    // f / q, with f = kappa p exp(-mu r) / r^2 the integrand per unit volume and
    // q = sharePolar / (weight r^2) + (shareDrawn p + shareIsotropic / 4 pi) / (length r^2)
    // the mixture's density there.
    const double weight = pointWeight(w, s.x, s.y, s.z, vx, vy, vz);
    double mixture = weight > 0.0 ? sharePolar / weight : 0.0;
    if (shareDrawn + shareIsotropic > 0.0) {
        double enter;
        const double length = chord(s.x, s.y, s.z, dx / r, dy / r, dz / r, enter);
        if (length > 0.0) mixture += (shareDrawn * perSteradian + shareIsotropic / (2.0 * kTwoPi)) / length;
    }
    if (!(mixture > 0.0) || !std::isfinite(mixture)) return {};
    return Score{vx, vy, perSteradian * kappaAttenuated(energyAfter, s.z, vz, r) / mixture};
}

void NextEventScorer::scattering(const PhotonState& photon, bool coherent) {
    // The first scatterings of primary photons near the region are integrated instead.
    if (photon.component == 1 && zone_.contains(photon.x, photon.y, photon.z)) return;
    double weight = 1.0;
    const double distance2 = target_.squaredDistance(photon.x, photon.y, photon.z);
    if (roulette_ > 0.0 && distance2 > roulette_ * roulette_) {
        const double survival = roulette_ * roulette_ / distance2;
        if (stream_.uniform() >= survival) return;
        weight = 1.0 / survival;
    }
    Scattering s;
    s.x = photon.x;
    s.y = photon.y;
    s.z = photon.z;
    s.ux = static_cast<double>(photon.sinTheta) * photon.cosPhi;
    s.uy = static_cast<double>(photon.sinTheta) * photon.sinPhi;
    s.uz = photon.cosTheta;
    s.energyKeV = photon.energy;
    s.coherent = coherent;
    const RegionNextEvent::Score score = target_.estimate(s, stream_);
    if (score.keV != 0.0) target_.add(grid_, score.x, score.y, weight * score.keV);
}

}  // namespace velmora
