// A result's dose maps as arrays for analysis tools: "NAME.npz" (NumPy) and
// MetaImage pairs "NAME.QUANTITY.mhd" + ".raw" beside the result "NAME.ddat".
// The arrays are float32 of shape (400, 200), element [ix - 1, iy - 1] holding
// x bin ix and |y| bin iy as in the result file; the bin centres and a JSON
// description ("meta") go with them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json_text.h"
#include "formats/meta_image.h"
#include "formats/npz_file.h"
#include "formats/result_file.h"

namespace velmora {

inline constexpr double kDoseMapBinCm = 0.1;

// The quantities in the order they are written; the "_se" ones exist only for a
// run with standard errors (the multi-core mode).
inline constexpr std::array<const char*, 6> kDoseMapQuantities = {"total",   "total_se",   "primary",
                                                                  "primary_se", "scatter", "scatter_se"};

struct DoseMapArrays {
    // Dose per Gy of primary air kerma at the FSD, x-major like ResultFileContents.
    std::vector<float> total, primary, scatter;
    // Their standard errors, or empty (a run without batches has none).
    std::vector<float> totalSe, primarySe, scatterSe;
    JsonObject meta;

    bool hasStandardErrors() const { return !totalSe.empty(); }
    // The array of a quantity of kDoseMapQuantities (empty when it has none).
    const std::vector<float>& quantity(std::string_view name) const;
};

// Bin centres in cm, as in the uncertainty file: x along the entrance face
// relative to the central ray's entry point (-19.95 ... 19.95), |y| (0.05 ... 19.95).
std::vector<double> doseMapXCentresCm();
std::vector<double> doseMapYCentresCm();

// What a result file says about its run, for the description. The numbers are
// those of the run (single precision); a header field written as asterisks
// (too wide for it) is unknown.
struct DoseMapFacts {
    std::string program;                 // name, version and build
    std::string resultFileName;          // as named in "Phantom.dat", UTF-8
    std::string resultSha256;            // of the result file's bytes
    std::size_t resultBytes = 0;
    std::array<std::string, kSpectrumHeaderLines> spectrumHeader;  // UTF-8
    std::optional<float> incidenceAngleDeg, fidCm, fsdCm, fieldSizeCm, couchCm, photonCount, airKermaGy;
    std::string estimator;               // "analog" or "track-length"; empty when not known
    std::string mode;                    // "reference" or "multi-core"; empty when not known
    float layerCm = 0.2f;
    int batches = 0;                     // 0 without standard errors
    std::string doseValues;              // where the numbers come from, and their precision
};

// The "meta" description: units, normalisation, run, geometry, grid, origin.
JsonObject doseMapMeta(const DoseMapFacts& facts);

// Which exports to write: "npz", "mhd" or both ("npz,mhd", in any order).
struct ExportFormats {
    bool npz = false;
    bool mhd = false;
    bool any() const { return npz || mhd; }
};
// Throws std::invalid_argument saying what is wrong with `list`.
ExportFormats parseExportFormats(std::string_view list);

// "DIR/NAME" for the result "DIR/NAME.ddat" (a name without ".ddat" is kept whole).
std::string exportStem(const std::string& resultPath);

// The files writeDoseMapExports writes for `stem`, in the order it writes them.
std::vector<std::string> exportPaths(const std::string& stem, ExportFormats formats, bool withStandardErrors);

// The members of "NAME.npz": the quantities, x_cm, y_cm and meta (a JSON text).
std::vector<NpyArray> doseMapNpyArrays(const DoseMapArrays& maps);

// A quantity as a MetaImage: x along the first (fastest) axis, |y| along the
// second, spacing 1 mm, offset the centre of bin (1, 1) in mm (-199.5, 0.5).
// `buffer` receives the transposed values the image points at.
MetaImage doseMapImage(const std::vector<float>& xMajor, std::vector<float>& buffer);

// Writes the exports of `maps` for `stem`, each file atomically. Throws
// InputError naming the file that could not be written.
void writeDoseMapExports(const std::string& stem, const DoseMapArrays& maps, ExportFormats formats);

// The maps of a result file and, when it belongs to it (same hash), its
// uncertainty file: doses from the uncertainty file (six significant digits)
// where there is one, else from the result file (four). `resultName` names
// the result in errors and in the description. Throws InputError naming the
// file, line and field of anything malformed.
DoseMapArrays doseMapFromResult(std::string_view resultBytes, const std::string& resultName,
                                const std::optional<std::string>& uncertaintyBytes, const std::string& program);

// Reads "PATH" and "PATH.unc.csv" (when it exists and belongs to it) as above.
DoseMapArrays readDoseMap(const std::string& resultPath, const std::string& program);

}  // namespace velmora
