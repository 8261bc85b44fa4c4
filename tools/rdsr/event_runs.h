// The engine runs of an exam. Events of the same beam and geometry share one
// run: their values are rounded to a grid fine enough that the dose per air
// kerma does not change within it (kVp to 1 kV, filters to 0.01 mm, incidence
// to 1 degree, FSD and FID to 1 cm, field at the detector to 0.5 cm), and each
// distinct rounded set is run once, at the rounded values.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/driver/parallel_run.h"
#include "engine/physics/interaction_data.h"
#include "tools/rdsr/event_plan.h"
#include "tools/rdsr/skin_map.h"
#include "tools/xtubex/spectrum_model.h"

namespace velmora::rdsr {

struct RunKey {
    double kvpKv = 0, aluminiumMm = 0, copperMm = 0;
    std::string extraFilter;
    double extraFilterMm = 0, anodeAngleDeg = 0;
    double incidenceDeg = 0, fidCm = 0, fsdCm = 0, fieldCm = 0, couchCm = 0;

    auto operator<=>(const RunKey&) const = default;
};

RunKey runKeyOf(const EventPlan& plan, const DeviceSettings& settings);

// The engine's run parameters of a key, as "Phantom.dat" would carry them.
RunParameters runParameters(const RunKey& key, std::int64_t histories);
xtubex::BeamSettings beamSettings(const RunKey& key);

struct EngineRun {
    RunKey key;
    ScoringResult scoring;  // the track-length estimate in the scoring layer, batch by batch
    float airKermaGy = 0;   // the engine's air kerma at its FSD, the normalisation of its doses
    double hvlMmAl = 0;     // HVL1 of the beam
    std::int64_t histories = 0;
    double seconds = 0;

    // Dose per Gy of air kerma at the FSD, total of primary and scatter, batch by batch.
    BatchMaps batchDose() const;
    // The engine's x of the central ray's entry into the phantom (the support
    // lies between the engine's outer face z = 0 and the skin).
    double entryXCm() const;
    // Mean dose per Gy of air kerma over the 1 x 1 cm about that entry, with its
    // standard error: the event's entrance dose on its central ray.
    std::pair<double, double> centralDosePerGy() const;
};

class EventRunner {
public:
    EventRunner(const InteractionData& data, const xtubex::SpectrumModel& model, const DeviceSettings& settings,
                int threads);

    // Runs the engine on `key` with the track-length estimator. `report` is
    // told the histories done about twice a second.
    EngineRun run(const RunKey& key, const std::function<void(const ParallelProgress&)>& report = {}) const;

private:
    const InteractionData& data_;
    const xtubex::SpectrumModel& model_;
    const DeviceSettings& settings_;
    int threads_;
};

}  // namespace velmora::rdsr
