/*
 * Turns a finished run into the arrays and metadata that the exporters write. It copies the
 * tally's primary and scatter components and forms their total. When batch scoring exists, it also
 * fills the total, primary and scatter standard-error columns. It then gathers the run's
 * parameters, the result file's name, digest and size, and the spectrum header into DoseMapFacts,
 * converts them to metadata, and appends the central-region dose. With a null `scoring`, the error
 * vectors stay empty and no central region is added.
 */
#include "engine/io/dose_maps.h"

#include "formats/result_identity.h"
#include "formats/shift_jis.h"

namespace velmora {

DoseMapArrays runDoseMaps(const StudyInputs& inputs, const DoseTally& tally, const ScoringResult* scoring,
                          float airKermaGy, bool mirrored, const RunDescription& run) {
    constexpr std::size_t kCells = DoseTally::kCellsPerComponent;
    DoseMapArrays maps;
    maps.total.resize(kCells);
    // Components 1 and 2 are taken as primary and scatter; the tally arrives already normalised
    // and, if needed, mirrored, so these copies need no index swap.
    const std::span<const float> primary = tally.component(1), scatter = tally.component(2);
    maps.primary.assign(primary.begin(), primary.end());
    maps.scatter.assign(scatter.begin(), scatter.end());
    // As the uncertainty file forms it: the two floats added in double, rounded once.
    for (std::size_t i = 0; i < kCells; ++i)
        maps.total[i] = static_cast<float>(static_cast<double>(primary[i]) + scatter[i]);

    if (scoring) {
        // The same factor scales every error column, turning the scoring's keV figures into dose
        // for this air kerma.
        const double toDose = keVToDose(scoring->scoring, airKermaGy);
        const CellErrors errors = cellStandardErrors(*scoring);
        // The order total, primary, scatter follows the component index 0 to 2 that errors.at
        // takes.
        std::vector<float>* columns[3] = {&maps.totalSe, &maps.primarySe, &maps.scatterSe};
        for (int component = 0; component < 3; ++component) {
            std::vector<float>& column = *columns[component];
            column.resize(kCells);
            for (int x = 1; x <= DoseTally::kXBins; ++x) {
                // The errors come from the unmirrored scoring, so in a mirrored run output bin 1
                // reads source bin kXBins. The output is x-major at index (x - 1) * kYBins + (y -
                // 1).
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
        // Each header line is cut or padded with spaces to exactly kSpectrumHeaderBytes before the
        // Shift_JIS conversion, so every line starts from the same byte width.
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
    // Without batches, the estimator is reported as analog and the batch count as 0.
    facts.estimator = estimatorName(scoring ? scoring->scoring.estimator : Estimator::analog);
    facts.mode = run.mode;
    facts.layerCm = tally.layerThickness();
    facts.batches = scoring ? kBatches : 0;
    facts.doseValues = "single precision as the engine computed them (the result file rounds them to four "
                       "significant digits)";
    maps.meta = doseMapMeta(facts);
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
