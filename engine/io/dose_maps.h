// A run's dose maps as arrays for the exports ("NAME.npz", "NAME.QUANTITY.mhd"):
// the normalised tally in single precision as the engine computed it (the
// result file rounds it to four significant digits) and, for the multi-core
// mode, the standard errors of the uncertainty file.
#pragma once

#include <string>
#include <string_view>

#include "engine/driver/parallel_run.h"
#include "formats/dose_map_export.h"

namespace velmora {

// How the dose maps of a run came about, for their description.
struct RunDescription {
    std::string program;       // e.g. "velmc 0.1"
    std::string mode;          // "reference" or "multi-core"
    std::string_view resultFileBytes;
};

// `tally` is the normalised (and, for a negative angle, mirrored) dose of the
// run; `scoring` its batches in the multi-core mode, or null for the reference
// run (which has no standard errors).
DoseMapArrays runDoseMaps(const StudyInputs& inputs, const DoseTally& tally, const ScoringResult* scoring,
                          float airKermaGy, bool mirrored, const RunDescription& run);

}  // namespace velmora
