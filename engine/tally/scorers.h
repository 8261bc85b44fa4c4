// Estimators of the entrance dose, as the transport sees them. The transport
// hands a scorer every flight (from the photon's position to the computed end
// point, before the box test, with the coefficients that drew its length),
// every local deposit at an interaction
// (photoabsorption, the electron's share of an incoherent scattering) and the
// end of a photon below the energy cut-off; it knows nothing of their arithmetic.
//
// - AnalogScorer scores the energy left at interactions inside the layer.
// - TrackLengthScorer scores, along every flight, the energy the photon is
//   expected to leave per unit path (kappa(E), energy_transfer.h) times the path
//   length in each bin of the layer: the same expectation as the analog tally,
//   with every photon that crosses the layer contributing.
// - NextEventScorer (engine/estimators) scores, at every scattering, what the
//   next flight is expected to leave in a small region.
// All score the end below the cut-off where it happens. The transport also
// tells a scorer of every scattering, before the new direction is drawn.
#pragma once

#include <vector>

#include "engine/estimators/next_event.h"
#include "engine/physics/energy_transfer.h"
#include "engine/physics/tabulated_physics.h"
#include "engine/source/photon_state.h"
#include "engine/tally/dose_tally.h"
#include "engine/tally/layer_energy_grid.h"

namespace velmora {

class AnalogScorer {
public:
    explicit AnalogScorer(DoseTally& tally) : tally_(tally) {}

    void flight(const PhotonState&, FlightCoefficients, float, float, float) {}
    void interaction(const PhotonState& photon, float energyKeV) {
        tally_.deposit(photon.component, photon.x, photon.y, photon.z, energyKeV);
    }
    void cutOff(const PhotonState& photon) {
        tally_.deposit(photon.component, photon.x, photon.y, photon.z, photon.energy);
    }
    void scattering(const PhotonState&, bool) {}

private:
    DoseTally& tally_;
};

// kappa(E) = E (mu_pe + mu_inc <T>/E) from the coefficients the transport drew
// the flight with: mu_pe and mu_inc are the total times the photoelectric
// threshold and times the incoherent share above the coherent threshold. The
// value is remembered for the last energy: a photon keeps its energy over many
// flights (every primary flight of a bin, every flight after a coherent
// scattering). The transport hands a scorer only the flights of one medium,
// the phantom's.
//
// For the dose to water in another medium, kappa is water's at the energy (its
// own coefficients, in the same form), whatever the flight's medium: what a
// small water detector in the photon fluence there would take up.
class ExpectedDeposit {
public:
    explicit ExpectedDeposit(const IncoherentEnergyTransfer& transfer) : transfer_(transfer) {}
    ExpectedDeposit(const IncoherentEnergyTransfer& waterTransfer, const LogCoefficientTable& waterCoefficients)
        : transfer_(waterTransfer), water_(&waterCoefficients) {}

    double perCm(float energyKeV, FlightCoefficients mu) {
        if (energyKeV != energy_) {
            energy_ = energyKeV;
            if (water_) mu = flightCoefficients(water_->at(energyKeV));
            value_ = static_cast<double>(energyKeV) * mu.total *
                     (mu.photoelectricLimit + (1.0 - mu.coherentLimit) * transfer_.meanFraction(energyKeV));
        }
        return value_;
    }

private:
    const IncoherentEnergyTransfer& transfer_;
    const LogCoefficientTable* water_ = nullptr;
    float energy_ = -1.0f;
    double value_ = 0;
};

class TrackLengthScorer {
public:
    TrackLengthScorer(LayerEnergyGrid& grid, ExpectedDeposit& kerma) : grid_(grid), kerma_(kerma) {}

    void flight(const PhotonState& photon, FlightCoefficients mu, float x, float y, float z) {
        if (grid_.misses(photon.z, z)) return;
        grid_.addTrack(photon.component, photon.x, photon.y, photon.z, x, y, z, kerma_.perCm(photon.energy, mu));
    }
    void interaction(const PhotonState&, float) {}
    void cutOff(const PhotonState& photon) {
        grid_.deposit(photon.component, photon.x, photon.y, photon.z, photon.energy);
    }
    void scattering(const PhotonState&, bool) {}

private:
    LayerEnergyGrid& grid_;
    ExpectedDeposit& kerma_;
};

// A scorer that sees only photons that have scattered: the primary (component
// 1) is left to a computation of its own (engine/primary).
template <class Scorer>
class ScatterOnly {
public:
    explicit ScatterOnly(Scorer scorer) : scorer_(scorer) {}

    void flight(const PhotonState& photon, FlightCoefficients mu, float x, float y, float z) {
        if (photon.component != 1) scorer_.flight(photon, mu, x, y, z);
    }
    void interaction(const PhotonState& photon, float energyKeV) {
        if (photon.component != 1) scorer_.interaction(photon, energyKeV);
    }
    void cutOff(const PhotonState& photon) {
        if (photon.component != 1) scorer_.cutOff(photon);
    }
    void scattering(const PhotonState&, bool) {}

private:
    Scorer scorer_;
};

// Several scorers fed from the same histories: the layers of one study (a thin
// surface layer and the 0-2 mm layer), or several estimators side by side.
class ScorerSet {
public:
    std::vector<AnalogScorer> analog;
    std::vector<TrackLengthScorer> trackLength;
    std::vector<ScatterOnly<AnalogScorer>> analogScatter;
    std::vector<ScatterOnly<TrackLengthScorer>> trackLengthScatter;
    std::vector<NextEventScorer> nextEvent;

    void flight(const PhotonState& photon, FlightCoefficients mu, float x, float y, float z) {
        for (auto& s : trackLength) s.flight(photon, mu, x, y, z);
        for (auto& s : trackLengthScatter) s.flight(photon, mu, x, y, z);
    }
    void interaction(const PhotonState& photon, float energyKeV) {
        for (auto& s : analog) s.interaction(photon, energyKeV);
        for (auto& s : analogScatter) s.interaction(photon, energyKeV);
    }
    void cutOff(const PhotonState& photon) {
        for (auto& s : analog) s.cutOff(photon);
        for (auto& s : trackLength) s.cutOff(photon);
        for (auto& s : analogScatter) s.cutOff(photon);
        for (auto& s : trackLengthScatter) s.cutOff(photon);
        for (auto& s : nextEvent) s.cutOff(photon);
    }
    void scattering(const PhotonState& photon, bool coherent) {
        for (auto& s : nextEvent) s.scattering(photon, coherent);
    }
};

}  // namespace velmora
