#include "engine/io/dose_maps.h"

#include "formats/result_identity.h"
#include "formats/shift_jis.h"

namespace velmora {

DoseMapArrays runDoseMaps(const StudyInputs& inputs, const DoseTally& tally, const ScoringResult* scoring,
                          float airKermaGy, bool mirrored, const RunDescription& run) {
    constexpr std::size_t kCells = DoseTally::kCellsPerComponent;
    DoseMapArrays maps;
    maps.total.resize(kCells);
    const std::span<const float> primary = tally.component(1), scatter = tally.component(2);
    maps.primary.assign(primary.begin(), primary.end());
    maps.scatter.assign(scatter.begin(), scatter.end());
    // As the uncertainty file forms it: the two floats added in double, rounded once.
    for (std::size_t i = 0; i < kCells; ++i)
        maps.total[i] = static_cast<float>(static_cast<double>(primary[i]) + scatter[i]);

    if (scoring) {
        const double toDose = keVToDose(scoring->scoring, airKermaGy);
        const CellErrors errors = cellStandardErrors(*scoring);
        std::vector<float>* columns[3] = {&maps.totalSe, &maps.primarySe, &maps.scatterSe};
        for (int component = 0; component < 3; ++component) {
            std::vector<float>& column = *columns[component];
            column.resize(kCells);
            for (int x = 1; x <= DoseTally::kXBins; ++x) {
                const int sourceX = mirrored ? DoseTally::kXBins + 1 - x : x;
                for (int y = 1; y <= DoseTally::kYBins; ++y) {
                    column[static_cast<std::size_t>(x - 1) * DoseTally::kYBins + (y - 1)] =
                        static_cast<float>(errors.at(component, sourceX, y) * toDose);
                }
            }
        }
    }

    const RunParameters& p = inputs.parameters;
    DoseMapFacts facts;
    facts.program = run.program;
    facts.resultFileName = shiftJisToUtf8(trimmedResultFileName(p));
    facts.resultSha256 = sha256Hex(run.resultFileBytes);
    facts.resultBytes = run.resultFileBytes.size();
    for (int i = 0; i < kSpectrumHeaderLines; ++i) {
        std::string line = inputs.spectrum.header[i].substr(0, kSpectrumHeaderBytes);
        line.resize(kSpectrumHeaderBytes, ' ');
        facts.spectrumHeader[i] = shiftJisToUtf8(line);
    }
    facts.incidenceAngleDeg = p.incidenceAngle;
    facts.fidCm = p.fid;
    facts.fsdCm = p.fsd;
    facts.fieldSizeCm = p.fieldSize;
    facts.couchCm = p.couchThickness;
    facts.photonCount = p.photonCount;
    facts.airKermaGy = airKermaGy;
    facts.estimator = estimatorName(scoring ? scoring->scoring.estimator : Estimator::analog);
    facts.mode = run.mode;
    facts.layerCm = tally.layerThickness();
    facts.batches = scoring ? kBatches : 0;
    facts.doseValues = "single precision as the engine computed them (the result file rounds them to four "
                       "significant digits)";
    maps.meta = doseMapMeta(facts);
    if (!run.layers.empty()) {
        // Supports and a phantom of the geometry file in place of the water couch and block.
        JsonObject geometry;
        for (const auto& [key, value] : run.layers) geometry.addString(key, value);
        maps.meta.addObject("geometry", geometry);
        const std::string doseTo = identityValue(run.layers, "dose_to").value_or("medium");
        const std::string phantom = identityValue(run.layers, "phantom").value_or("the phantom");
        const std::string medium = doseTo == "water" ? "water" : "the phantom's medium";
        maps.meta.addString("description", "Absorbed dose to " + medium +
                                               " in the scoring layer below the phantom's entrance surface, per 1 "
                                               "Gy of primary air kerma free in air at the focus-to-surface distance "
                                               "(FSD, to the outer face of the first support)");
        JsonObject layer;
        layer.addString("medium", doseTo == "water" ? "water (dose to water in the phantom)" : phantom);
        layer.addNumber("depth_from_cm", tally.couchThickness());
        layer.addNumber("thickness_cm", tally.layerThickness());
        layer.addString("depth", "z from the outer face of the first support; the phantom's entrance surface is at "
                                 "depth_from_cm");
        maps.meta.addObject("layer", layer);
        maps.meta.addString("normalisation",
                            "energy deposited per mass of " + medium + " in each 0.1 cm bin of the scoring layer, "
                            "divided by the primary air kerma free in air at the FSD of all the run's photons "
                            "(air_kerma_gy, in Gy)");
    }
    if (scoring) {
        // The central 1 x 1 cm with an honest error: from the batch spread of
        // the region's sums, which keeps the correlation between its bins.
        const RegionDose central = centralDose(*scoring, airKermaGy);
        JsonObject region;
        region.addString("region", "mean over x -0.5 ... 0.5 cm, |y| < 0.5 cm (10 x 5 bins)");
        const char* names[3] = {"total", "primary", "scatter"};
        for (int component = 0; component < 3; ++component) {
            region.addNumber(names[component], central.value[component]);
            region.addNumber(std::string(names[component]) + "_se", central.standardError[component]);
        }
        maps.meta.addObject("central_region", region);
    }
    return maps;
}

}  // namespace velmora
