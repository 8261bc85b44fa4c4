// Running the engine library on a rounded beam and geometry.
#include "tools/rdsr/event_runs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "engine/driver/layered_run.h"
#include "engine/geometry/geometry_file.h"
#include "engine/spectrum/spectrum.h"
#include "formats/input_error.h"
#include "tools/rdsr/patient_support.h"
#include "tools/xtubex/spectrum_file.h"

namespace velmora::rdsr {

namespace {

// Rounds to the nearest multiple of `step`; std::round takes halves away from zero, so 81.5 kV
// with step 1 gives 82.
double roundTo(double value, double step) { return std::round(value / step) * step; }

constexpr double kRadians = M_PI / 180.0;
// With 0.1 cm x bins, ten bins span 1 cm along x; on y the first five bins are taken as the
// half-centimetre on either side of the axis.
constexpr int kCentralXBins = 10;  // the central 1 x 1 cm: 10 x bins ...
constexpr int kCentralYBins = 5;   // ... and |y| < 0.5 cm

}  // namespace

// Rounding here decides which events share one engine run, because two plans whose rounded values
// match give equal keys. The anode angle is copied unrounded, and the couch thickness and support
// come from the settings rather than the plan, so they are the same for every event of one device.
RunKey runKeyOf(const EventPlan& plan, const DeviceSettings& settings) {
    RunKey key;
    key.kvpKv = roundTo(plan.beam.kvpKv, 1.0);
    key.aluminiumMm = roundTo(plan.beam.aluminiumMm, 0.01);
    key.copperMm = roundTo(plan.beam.copperMm, 0.01);
    key.extraFilter = plan.beam.extraFilter;
    key.extraFilterMm = roundTo(plan.beam.extraFilterMm, 0.01);
    key.anodeAngleDeg = plan.beam.anodeAngleDeg;
    key.incidenceDeg = roundTo(plan.incidenceDeg, 1.0);
    key.fidCm = roundTo(plan.sourceDetectorCm, 1.0);
    key.fsdCm = roundTo(plan.fsdEngineCm, 1.0);
    // Field side to 0.5 cm: for example, 17.3 cm rounds to 17.5 cm and 17.2 cm to 17.0 cm.
    key.fieldCm = roundTo(plan.fieldAtDetectorCm, 0.5);
    key.couchCm = supportThicknessCm(settings);
    key.support = supportIdentity(settings);
    return key;
}

RunParameters runParameters(const RunKey& key, std::int64_t histories) {
    RunParameters p;
    p.incidenceAngle = static_cast<float>(key.incidenceDeg);
    p.fid = static_cast<float>(key.fidCm);
    p.fsd = static_cast<float>(key.fsdCm);
    p.fieldSize = static_cast<float>(key.fieldCm);
    p.couchThickness = static_cast<float>(key.couchCm);
    p.photonCount = static_cast<float>(histories);
    p.resultFileName = "event.ddat";
    // The file name is a fixed-width field: resize pads it with spaces up to kResultFileNameBytes,
    // or cuts it if it is longer.
    p.resultFileName.resize(kResultFileNameBytes, ' ');
    return p;
}

xtubex::BeamSettings beamSettings(const RunKey& key) {
    xtubex::BeamSettings beam;
    beam.tubeVoltageKV = key.kvpKv;
    beam.anodeAngleDeg = key.anodeAngleDeg;
    beam.ripplePercent = 0;
    beam.aluminiumMm = key.aluminiumMm;
    beam.copperMm = key.copperMm;
    beam.extraFilter = key.extraFilter;
    beam.extraFilterMm = key.extraFilterMm;
    return beam;
}

// `factor` turns deposited keV into dose per Gy of air kerma at the FSD. Each batch vector holds
// two blocks of kEngineCells, and cell c of the map is the sum of the two. A batch with no scores
// stays all zeros, so every batch map has kEngineCells entries.
BatchMaps EngineRun::batchDose() const {
    const double factor = keVToDose(scoring, airKermaGy);
    BatchMaps maps(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        const std::vector<double>& keV = scoring.batchKeV[static_cast<std::size_t>(b)];
        std::vector<double>& map = maps[static_cast<std::size_t>(b)];
        map.assign(kEngineCells, 0.0);
        if (keV.empty()) continue;
        for (std::size_t c = 0; c < kEngineCells; ++c) map[c] = (keV[c] + keV[kEngineCells + c]) * factor;
    }
    return maps;
}

double EngineRun::entryXCm() const {
    // The central ray meets the engine's outer face at x = 20 cm and crosses the support before
    // reaching the skin. The angle goes through float, as the engine receives it. With a 1 cm
    // couch at 30 degrees this gives 20 + 0.577 = 20.58 cm.
    return 20.0 + key.couchCm * std::tan(static_cast<double>(static_cast<float>(key.incidenceDeg)) * kRadians);
}

std::pair<double, double> EngineRun::centralDosePerGy() const {
    // The window's first 1-based bin is chosen so that ten bins centre on the entry. For 20.58 cm:
    // lround(205.8) = 206, and 206 - 5 + 1 = 202, giving bins 202 to 211. The clamp keeps the
    // whole window inside bins 1 to kEngineXBins when the entry lies near an edge.
    const int first = static_cast<int>(std::lround(10.0 * entryXCm())) - kCentralXBins / 2 + 1;
    const int firstX = std::clamp(first, 1, kEngineXBins - kCentralXBins + 1);
    const RegionDose region = regionDose(scoring, airKermaGy, firstX, firstX + kCentralXBins - 1, 1, kCentralYBins);
    return {region.value[0], region.standardError[0]};
}

EventRunner::EventRunner(const InteractionData& data, const xtubex::SpectrumModel& model,
                         const DeviceSettings& settings, int threads)
    : data_(data), model_(model), settings_(settings), threads_(threads) {
    // Without a support geometry, layers_ stays empty and the run uses the key's couch thickness
    // instead.
    if (!settings.supportGeometry) return;
    // The study's own water tables, so that water layers are the block's water.
    MaterialTableSet tables;
    tables.provide("water", tablesOf(data));
    layers_ = buildGeometry(settings.supportGeometry->description, settings.supportGeometry->materials, tables);
    doseTo_ = settings.supportGeometry->description.phantom.doseTo;
}

EngineRun EventRunner::run(const RunKey& key, const std::function<void(const ParallelProgress&)>& report) const {
    const auto start = std::chrono::steady_clock::now();
    EngineRun run;
    run.key = key;
    const xtubex::BeamSettings beam = beamSettings(key);
    const xtubex::Beam computed = model_.computeBeam(beam);
    run.hvlMmAl = computed.quality.hvl1MmAl;
    // The spectrum as the engine would read X-TUBEX's file of this beam.
    StudyInputs inputs{data_, parseSpectrumFile(xtubex::spectrumFileBytes(beam, computed), kSpectrumFileName),
                       runParameters(key, settings_.histories)};
    // The layers are the geometry's own: the run parameters carry no couch.
    if (layers_) inputs.parameters.couchThickness = 0;
    checkRunParameters(inputs.parameters, "the run of an event");
    checkedAirKerma(inputs);
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    ParallelOptions options;
    options.threads = threads_;
    options.scorings = {Scoring{Estimator::trackLength, static_cast<float>(settings_.layerCm), doseTo_}};
    ParallelResult result = layers_ ? runLayeredParallel(inputs, geometry, *layers_, options, report)
                                    : runParallel(inputs, geometry, options, report);
    run.airKermaGy = studyAirKerma(inputs, result.totals);
    // Only one scoring is configured in the options above, so the front entry is the track-length
    // result.
    run.scoring = std::move(result.scorings.front());
    run.histories = result.totals.historiesRun;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

}  // namespace velmora::rdsr
