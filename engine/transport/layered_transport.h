// The transport through a layered geometry: the same physics, draws and
// arithmetic as the fast form of the block of water (tabulated_transport.h),
// with each slab's own material and density. A flight is walked across the
// slabs by its optical depth: the photon draws -ln r once, spends mu d of it on
// the way to each boundary it reaches, and goes on in the next slab with what
// is left; no further random number is drawn. A flight that stays within one
// slab is computed exactly as in a single block, so a geometry of one material
// and density (the block of water, its couch merged in) gives the block's
// results bit for bit.
//
// Delta tracking (Woodcock) with the largest coefficient of the slabs is kept
// as the alternative the benchmark measures against (LayerWalk::deltaTracking).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geometry/layered_geometry.h"
#include "engine/physics/tabulated_physics.h"
#include "engine/tally/scorers.h"
#include "engine/transport/transport.h"

namespace velmora {

// The total mass coefficient of a material on a fine energy grid (0.02 keV
// steps from the cut-off to 160 keV), linear in between: within 2e-5 of the
// log-log interpolation of its table from 5 keV on. Flights cross a support
// layer with it: most photons pass through skins, foams and gaps without
// interacting, and a photon scattered in the phantom meets them at a new
// energy, which would otherwise cost a full look-up in every layer.
class TotalCoefficientGrid {
public:
    explicit TotalCoefficientGrid(const LogCoefficientTable& coefficients);
    double at(float energyKeV) const {
        const double position = (static_cast<double>(energyKeV) - kLowestKeV) * kStepsPerKeV;
        const std::size_t last = values_.size() - 2;
        const std::size_t i = position > 0 ? std::min(static_cast<std::size_t>(position), last) : 0;
        const double t = std::clamp(position - static_cast<double>(i), 0.0, 1.0);
        return values_[i] + t * (static_cast<double>(values_[i + 1]) - values_[i]);
    }

    static constexpr double kLowestKeV = 5.0;
    static constexpr double kHighestKeV = 160.0;
    static constexpr double kStepsPerKeV = 50.0;

private:
    std::vector<float> values_;
};

// The tables the fast form derives from one material, built once per study.
class MaterialPhysics {
public:
    MaterialPhysics(const MaterialTables& tables, const CertifiedElementary& math, const DeviateTables& deviates);
    MaterialPhysics(const MaterialPhysics&) = delete;

    const MaterialTables& tables;
    LogCoefficientTable coefficients;          // mass coefficients, cm2/g
    IncoherentFunctionTable incoherentFunction;
    std::vector<float> coherentX;              // sampleCoherentX(r) for every deviate
    TotalCoefficientGrid total;                // for flights across support layers
};

// Immutable tables of one study in one layered geometry, shared by every thread.
struct LayeredTables {
    // `water` gives the deviate tables (as for the block) and water's own
    // coefficients for the dose to water.
    LayeredTables(const InteractionData& water, const BeamGeometry& beam, const LayeredGeometry& geometry);

    struct Region {
        float zTop = 0, zBottom = 0;
        int material = 0;  // index into `materials`
        float density = 1;
    };

    LayeredGeometry geometry;  // holds the material tables
    CertifiedElementary math;
    DeviateTables deviates;
    SourceTables source;
    std::vector<std::unique_ptr<MaterialPhysics>> materials;  // the distinct ones
    std::vector<Region> regions;                              // the slabs, z = 0 first
    TransportBox box;
    LogCoefficientTable waterCoefficients;
    int phantomMaterial = 0;
    // For each material, the first material whose table has the same energy
    // rows: the two share where an energy lies in them.
    std::vector<int> energyGrid;
    // Whether a material's Kahn trials at the bin energy are memoised: the
    // phantom's, and any whose layers hold at least a centimetre of water's
    // mass. A memo pays only where many photons scatter at the bin energy; in
    // a thin skin, a foam or air it would be filled for a few trials and
    // dropped (the results are the same either way).
    std::vector<bool> memoised;
};

// The Kahn memos of one energy bin, one per memoised material (each material's
// S(x) decides the binding test and its coefficients follow the scattering);
// null for the others.
struct LayeredMemos {
    float energy = 0;
    std::vector<std::unique_ptr<IncoherentMemo>> byMaterial;
};

enum class LayerWalk { opticalDepth, deltaTracking };

template <LayerWalk Walk = LayerWalk::opticalDepth>
class LayeredTransport {
public:
    explicit LayeredTransport(const LayeredTables& tables)
        : tables_(tables),
          state_(tables.materials.size()),
          binState_(tables.materials.size()),
          points_(tables.materials.size()) {}

    std::unique_ptr<LayeredMemos> makeMemos(float energyKeV) const {
        auto memos = std::make_unique<LayeredMemos>();
        memos->energy = energyKeV;
        for (std::size_t m = 0; m < tables_.materials.size(); ++m) {
            const MaterialPhysics& physics = *tables_.materials[m];
            memos->byMaterial.push_back(tables_.memoised[m]
                                            ? std::make_unique<IncoherentMemo>(energyKeV, tables_.math,
                                                                               physics.incoherentFunction,
                                                                               physics.coefficients, tables_.deviates)
                                            : nullptr);
        }
        return memos;
    }

    // Runs `histories` histories at the memos' energy, handing the flights in
    // the phantom, every deposit and every scattering (in any slab) to
    // `scorer` (scorers.h).
    template <class Generator, class Scorer>
    void runBin(LayeredMemos& memos, std::int64_t histories, Generator& generator, Scorer& scorer);

private:
    // Coefficients of a material at the energy they were last asked for.
    struct MaterialState {
        float energy = -1.0f;
        FlightCoefficients mass;
    };

    FlightCoefficients massStep(int material, float energyKeV) {
        MaterialState& state = state_[material];
        if (state.energy != energyKeV) {
            const LogCoefficientTable& table = tables_.materials[material]->coefficients;
            PointState& point = points_[tables_.energyGrid[material]];
            if (point.energy != energyKeV) {
                point.point = table.locate(energyKeV);
                point.energy = energyKeV;
            }
            state.mass = flightCoefficients(table.at(point.point));
            state.energy = energyKeV;
        }
        return state.mass;
    }
    // The linear coefficients of a region: the total scales with the density,
    // the thresholds (ratios) do not.
    FlightCoefficients step(int region, float energyKeV) {
        const LayeredTables::Region& r = tables_.regions[region];
        FlightCoefficients linear = massStep(r.material, energyKeV);
        linear.total = static_cast<float>(static_cast<double>(linear.total) * r.density);
        return linear;
    }
    bool insideLaterally(float x, float y) const {
        const TransportBox& box = tables_.box;
        return x > box.xMin && x < box.xMax && y > box.yMin && y < box.yMax;
    }

    template <class Generator, class Scorer>
    void followPhoton(PhotonState& photon, Generator& generator, Scorer& scorer);
    // Moves the photon to its next interaction; false when it leaves the block.
    template <class Scorer>
    bool walk(PhotonState& photon, double opticalDepth, Scorer& scorer, int& region, FlightCoefficients& at);
    template <class Scorer>
    bool deltaTrack(PhotonState& photon, double opticalDepth, float r2, Scorer& scorer, int& region,
                    FlightCoefficients& at, bool& real);
    template <class Generator>
    IncoherentResult incoherent(int material, float energyKeV, Generator& generator);
    template <class Generator>
    ScatteringAngle coherent(int material, float energyKeV, Generator& generator);

    float deviate(std::int32_t v) const { return tables_.deviates.deviate[v]; }

    const LayeredTables& tables_;
    LayeredMemos* memos_ = nullptr;
    std::vector<MaterialState> state_;
    std::vector<MaterialState> binState_;  // every material at the bin energy
    struct PointState {
        float energy = -1.0f;
        LogCoefficientTable::EnergyPoint point;
    };
    std::vector<PointState> points_;       // by energy grid
    FlightCoefficients memoStep_;          // after the last memoised scattering (mass)
    float majorantEnergy_ = -1.0f;  // delta tracking's largest linear coefficient, at this energy
    double majorant_ = 0;
};

template <LayerWalk Walk>
template <class Generator, class Scorer>
void LayeredTransport<Walk>::runBin(LayeredMemos& memos, std::int64_t histories, Generator& generator,
                                    Scorer& scorer) {
    memos_ = &memos;
    const float energy = memos.energy;
    for (std::size_t m = 0; m < binState_.size(); ++m) {
        binState_[m] = MaterialState{energy, flightCoefficients(tables_.materials[m]->coefficients.at(energy))};
    }
    for (std::int64_t history = 0; history < histories; ++history) {
        const std::int32_t first = generator.nextInteger();
        const std::int32_t second = generator.nextInteger();
        PhotonState photon = tables_.source.start(energy, first, second);
        state_ = binState_;
        followPhoton(photon, generator, scorer);
    }
}

template <LayerWalk Walk>
template <class Generator, class Scorer>
void LayeredTransport<Walk>::followPhoton(PhotonState& photon, Generator& generator, Scorer& scorer) {
    int region = 0;  // every photon enters through z = 0
    for (;;) {
        if (photon.energy < kEnergyCutOffKeV) {
            scorer.cutOff(photon);
            return;
        }
        std::int32_t first = generator.nextInteger();
        std::int32_t second = generator.nextInteger();
        while (first == 0) {  // a zero deviate has no flight length
            first = generator.nextInteger();
            second = generator.nextInteger();
        }
        const float r2 = deviate(second);
        FlightCoefficients at;
        if constexpr (Walk == LayerWalk::opticalDepth) {
            if (!walk(photon, tables_.deviates.minusLog[first], scorer, region, at)) return;
        } else {
            bool real = false;
            if (!deltaTrack(photon, tables_.deviates.minusLog[first], r2, scorer, region, at, real)) return;
            if (!real) continue;  // a virtual collision: the photon flies on as it was
        }

        const int material = tables_.regions[region].material;
        if (r2 < at.photoelectricLimit) {
            scorer.interaction(photon, photon.energy);
            return;
        }
        float energyAfter = photon.energy;
        ScatteringAngle angle;
        const bool isCoherent = r2 < at.coherentLimit;
        scorer.scattering(photon, isCoherent);
        if (isCoherent) {
            angle = coherent(material, photon.energy, generator);
        } else {
            const bool memoised = photon.energy == memos_->energy && memos_->byMaterial[material];
            const IncoherentResult result = incoherent(material, photon.energy, generator);
            energyAfter = result.energyAfter;
            angle = result.angle;
            scorer.interaction(photon, static_cast<float>(static_cast<double>(photon.energy) - energyAfter));
            if (memoised) state_[material] = MaterialState{energyAfter, memoStep_};
        }
        turnDirectionBy(photon, angle, tables_.deviates.azimuth[generator.nextInteger()]);
        photon.energy = energyAfter;
        photon.component = 2;
    }
}

// A flight in region k ends inside it, or at one of its faces. On the face it
// heads for, the photon passes into the next region with the optical depth it
// has left; through the block's first or last face it leaves. Only the
// phantom's region (the last) is handed to the scorer: the scored layer lies
// in it.
//
// In the phantom's region the end point is computed first, as in a single
// block (most flights there end inside): an end point on the face the photon
// came in through (a flight too short to move its depth) interacts in the
// region, as does a flight parallel to the faces. In a support layer, which
// most flights cross, the optical depth to the face is compared first.
template <LayerWalk Walk>
template <class Scorer>
bool LayeredTransport<Walk>::walk(PhotonState& photon, double opticalDepth, Scorer& scorer, int& region,
                                  FlightCoefficients& at) {
    const int last = static_cast<int>(tables_.regions.size()) - 1;
    for (;;) {
        const LayeredTables::Region& r = tables_.regions[region];
        if (region < last) {
            const double mu = tables_.materials[r.material]->total.at(photon.energy) * r.density;
            const float cosTheta = photon.cosTheta;
            const float face = cosTheta > 0.0f ? r.zBottom : r.zTop;
            const double distance = cosTheta != 0.0f ? (static_cast<double>(face) - photon.z) / cosTheta : 0.0;
            const double depthToFace = mu * distance;
            if (cosTheta == 0.0f || opticalDepth < depthToFace) {
                at = step(region, photon.energy);  // the kind of interaction: the table's own coefficients
                const double s = static_cast<float>(opticalDepth / mu);
                const float x = static_cast<float>(photon.x + static_cast<double>(photon.cosPhi) * photon.sinTheta * s);
                const float y = static_cast<float>(photon.y + static_cast<double>(photon.sinPhi) * photon.sinTheta * s);
                const float z = static_cast<float>(photon.z + static_cast<double>(cosTheta) * s);
                if (!insideLaterally(x, y)) return false;
                photon.x = x;
                photon.y = y;
                photon.z = std::clamp(z, r.zTop, r.zBottom);  // rounding may carry it onto the face
                return true;
            }
            const float xFace =
                static_cast<float>(photon.x + static_cast<double>(photon.cosPhi) * photon.sinTheta * distance);
            const float yFace =
                static_cast<float>(photon.y + static_cast<double>(photon.sinPhi) * photon.sinTheta * distance);
            if (!insideLaterally(xFace, yFace)) return false;
            if (cosTheta < 0.0f && region == 0) return false;  // out through the entrance face
            opticalDepth -= depthToFace;
            photon.x = xFace;
            photon.y = yFace;
            photon.z = face;
            region += cosTheta > 0.0f ? 1 : -1;
            continue;
        }
        at = step(region, photon.energy);
        const double s = static_cast<float>(opticalDepth / at.total);
        const float x = static_cast<float>(photon.x + static_cast<double>(photon.cosPhi) * photon.sinTheta * s);
        const float y = static_cast<float>(photon.y + static_cast<double>(photon.sinPhi) * photon.sinTheta * s);
        const float z = static_cast<float>(photon.z + static_cast<double>(photon.cosTheta) * s);
        bool stays;
        bool up = false;
        if (z > r.zTop && z < r.zBottom) {
            stays = true;
        } else if (z <= r.zTop) {
            stays = z == r.zTop && region > 0 && !(photon.cosTheta < 0.0f);
            up = true;
        } else if (z >= r.zBottom) {
            stays = false;
        } else {  // not a number: it leaves, as in a single block
            scorer.flight(photon, at, x, y, z);
            return false;
        }
        scorer.flight(photon, at, x, y, z);
        if (stays) {
            if (!insideLaterally(x, y)) return false;
            photon.x = x;
            photon.y = y;
            photon.z = z;
            return true;
        }
        if (!up || region == 0) return false;  // out through the far face, or the entrance face of a single block
        // Up into the supports: the part of the flight in the phantom was handed
        // to the scorer whole; the scored layer lies below the face, so the part
        // beyond it adds nothing there.
        const float face = r.zTop;
        const double distance = (static_cast<double>(face) - photon.z) / photon.cosTheta;
        const float xFace =
            static_cast<float>(photon.x + static_cast<double>(photon.cosPhi) * photon.sinTheta * distance);
        const float yFace =
            static_cast<float>(photon.y + static_cast<double>(photon.sinPhi) * photon.sinTheta * distance);
        if (!insideLaterally(xFace, yFace)) return false;
        opticalDepth = std::max(0.0, opticalDepth - static_cast<double>(at.total) * distance);
        photon.x = xFace;
        photon.y = yFace;
        photon.z = face;
        region -= 1;
    }
}

// Delta tracking: flights drawn with the largest total coefficient of the
// regions at the photon's energy, from wherever the photon is; at the end point
// a real interaction with the probability mu(region) / mu_max, decided with the
// same r2 that picks the interaction (r2 below mu / mu_max is real, and r2
// scaled by mu_max / mu picks its kind). Every flight is handed to the scorer
// with the phantom's coefficients.
template <LayerWalk Walk>
template <class Scorer>
bool LayeredTransport<Walk>::deltaTrack(PhotonState& photon, double opticalDepth, float r2, Scorer& scorer,
                                        int& region, FlightCoefficients& at, bool& real) {
    const int last = static_cast<int>(tables_.regions.size()) - 1;
    // The regions' totals from the fine grids, as the walk crosses supports with.
    const auto total = [&](int k) {
        const LayeredTables::Region& r = tables_.regions[k];
        return tables_.materials[r.material]->total.at(photon.energy) * r.density;
    };
    if (majorantEnergy_ != photon.energy) {
        majorantEnergy_ = photon.energy;
        majorant_ = 0;
        for (int k = 0; k <= last; ++k) majorant_ = std::max(majorant_, total(k));
    }
    const double majorant = majorant_;
    const double s = static_cast<float>(opticalDepth / majorant);
    const float x = static_cast<float>(photon.x + static_cast<double>(photon.cosPhi) * photon.sinTheta * s);
    const float y = static_cast<float>(photon.y + static_cast<double>(photon.sinPhi) * photon.sinTheta * s);
    const float z = static_cast<float>(photon.z + static_cast<double>(photon.cosTheta) * s);
    scorer.flight(photon, step(last, photon.energy), x, y, z);
    const TransportBox& box = tables_.box;
    if (!(x > box.xMin && x < box.xMax && y > box.yMin && y < box.yMax && z > box.zMin && z < box.zMax)) return false;
    photon.x = x;
    photon.y = y;
    photon.z = z;
    region = 0;
    while (region < last && !(z < tables_.regions[region].zBottom)) ++region;
    const double acceptance = total(region) / majorant;
    at = step(region, photon.energy);
    real = r2 < acceptance;
    if (real) {
        // The thresholds of the real interaction, on r2's scale.
        at.photoelectricLimit = static_cast<float>(at.photoelectricLimit * acceptance);
        at.coherentLimit = static_cast<float>(at.coherentLimit * acceptance);
    }
    return true;
}

template <LayerWalk Walk>
template <class Generator>
IncoherentResult LayeredTransport<Walk>::incoherent(int material, float energyKeV, Generator& generator) {
    const MaterialPhysics& physics = *tables_.materials[material];
    if (energyKeV == memos_->energy && memos_->byMaterial[material]) {
        IncoherentMemo& memo = *memos_->byMaterial[material];
        const KahnConstants& k = memo.constants();
        for (;;) {
            const float r1 = deviate(generator.nextInteger());
            const std::int32_t second = generator.nextInteger();
            const std::int32_t third = generator.nextInteger();
            const bool firstBranch = r1 <= k.branchLimit;
            const IncoherentMemo::Thresholds trial = memo.thresholds(firstBranch, second);
            if (!trial.passes(third)) continue;
            if (trial.bindingTest() && !trial.binds(generator.nextInteger())) continue;
            const IncoherentMemo::Outcome& outcome = memo.outcome(firstBranch, second);
            memoStep_ = outcome.after;
            return outcome.scattering;
        }
    }
    const IncoherentFunctionTable& factors = physics.incoherentFunction;
    const KahnConstants k = kahnConstants(energyKeV);
    for (;;) {
        const float r1 = deviate(generator.nextInteger());
        const float r2 = deviate(generator.nextInteger());
        const float r3 = deviate(generator.nextInteger());
        const bool firstBranch = r1 <= k.branchLimit;
        const float etaFirst = kahnEta(k, true, r2);
        const float etaSecond = kahnEta(k, false, r2);
        const double acceptanceFirst = kahnAcceptance(k, true, etaFirst);
        const double acceptanceSecond = kahnAcceptance(k, false, etaSecond);
        const float eta = firstBranch ? etaFirst : etaSecond;
        if (!((firstBranch ? acceptanceFirst : acceptanceSecond) > r3)) continue;
        const float theta = scatteringAngleFromCosine(tables_.math, kahnCosine(k, eta));
        const float momentumTransfer = incoherentMomentumTransfer(tables_.math, energyKeV, theta);
        if (momentumTransfer < kIncoherentFunctionLimit) {
            const float sx = factors.at(momentumTransfer);
            if (!(static_cast<double>(sx) / factors.reference() >= deviate(generator.nextInteger()))) continue;
        }
        return incoherentOutcome(tables_.math, energyKeV, theta);
    }
}

template <LayerWalk Walk>
template <class Generator>
ScatteringAngle LayeredTransport<Walk>::coherent(int material, float energyKeV, Generator& generator) {
    const std::vector<float>& coherentX = tables_.materials[material]->coherentX;
    for (;;) {
        const float x = coherentX[generator.nextInteger()];
        const float halfAngleSine = static_cast<float>(static_cast<double>(x) * kHcKeVAngstrom / energyKeV);
        if (halfAngleSine > 1.0f) continue;
        const float c = static_cast<float>(1.0 - 2.0 * static_cast<double>(halfAngleSine) * halfAngleSine);
        if (2.0 * deviate(generator.nextInteger()) > 1.0 + static_cast<double>(c) * c) continue;
        ScatteringAngle angle;
        angle.cosTheta = clampUnitCosine(c);
        angle.sinTheta = static_cast<float>(std::sqrt(1.0 - static_cast<double>(angle.cosTheta) * angle.cosTheta));
        return angle;
    }
}

}  // namespace velmora
