/*
 * Builds the text of the uncertainty CSV for one run. It starts with an identity line that ties it
 * to the result file's bytes and to the estimator, then comment lines on the normalisation and on
 * an exactly computed primary. A column header and one row per x and y bin follow. Doses come from
 * the normalised `tally`, while standard errors come from the batch spread in `scoring` and are
 * scaled here by the same keV-to-dose factor.
 */
#include "engine/io/uncertainty_file.h"

#include <cstdio>

#include "formats/result_identity.h"

namespace velmora {

std::string formatUncertaintyFile(const std::string& resultFileName, const RunParameters& p, const DoseTally& tally,
                                  const ScoringResult& scoring, float airKermaGy, bool mirrored,
                                  std::string_view resultFileBytes, const IdentityFields& extraIdentity) {
    // The same factors the normalisation applies to the cells: keV -> Gy in the cell's mass, / air kerma.
    const double toDose = keVToDose(scoring, airKermaGy);
    const CellErrors errors = cellStandardErrors(scoring);
    // First line: the identity of the result file this one belongs to, and how it was estimated.
    IdentityFields identity = resultIdentity(resultFileName, p, resultFileBytes);
    identity.emplace_back("estimator", estimatorName(scoring.scoring.estimator));
    identity.insert(identity.end(), extraIdentity.begin(), extraIdentity.end());
    const bool exactPrimary = scoring.scoring.exactPrimary();
    char bound[32];
    // The bound is formatted once so that the identity field and the comment line show the same
    // text.
    std::snprintf(bound, sizeof bound, "%.1e", scoring.primaryQuadratureBound);
    if (exactPrimary) {
        identity.emplace_back("primary", "exact");
        identity.emplace_back("primary_quadrature_bound", bound);
    }
    std::string text = formatIdentityLine(identity) + "\r\n";
    char line[320];
    std::snprintf(line, sizeof line,
                  "# dose per 1 Gy of primary air kerma at FSD; standard errors from the spread of %d independent "
                  "batches\r\n",
                  kBatches);
    text += line;
    if (exactPrimary) {
        std::snprintf(line, sizeof line,
                      "# primary computed exactly: no statistical error (primary_se 0); its quadrature error is at "
                      "most %s of the largest primary bin\r\n",
                      bound);
        text += line;
    }
    text += "ix,iy,x_cm,y_cm,total,total_se,primary,primary_se,scatter,scatter_se\r\n";
    for (int x = 1; x <= DoseTally::kXBins; ++x) {
        // Mirroring flips only the tally, not the errors. So the errors are read from the opposite
        // x bin: with mirroring, output bin 1 takes its errors from bin kXBins.
        const int sourceX = mirrored ? DoseTally::kXBins + 1 - x : x;
        for (int y = 1; y <= DoseTally::kYBins; ++y) {
            const float primary = tally.cell(1, x, y);
            const float scatter = tally.cell(2, x, y);
            // Bin centres are 1 mm apart. For example, x bin 200 gives -0.05 cm, x bin 201 gives
            // 0.05 cm and y bin 1 gives 0.05 cm. The total is summed in double from the two float
            // parts, and error index 0 is the total's.
            std::snprintf(line, sizeof line, "%d,%d,%.2f,%.2f,%.6g,%.3g,%.6g,%.3g,%.6g,%.3g\r\n", x, y,
                          0.1 * (x - 200) - 0.05, 0.1 * y - 0.05, static_cast<double>(primary) + scatter,
                          errors.at(0, sourceX, y) * toDose, primary, errors.at(1, sourceX, y) * toDose, scatter,
                          errors.at(2, sourceX, y) * toDose);
            text += line;
        }
    }
    return text;
}

}  // namespace velmora
