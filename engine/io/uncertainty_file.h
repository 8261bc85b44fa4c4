// "NAME.ddat.unc.csv": the dose of every bin with its standard error, written
// beside the result file by the multi-core mode, in Shift_JIS with CR LF like
// the system's other files (only the result file's name can be non-ASCII).
#pragma once

#include <string>
#include <string_view>

#include "engine/driver/parallel_run.h"
#include "formats/result_identity.h"

namespace velmora {

// The first line is the identity of the result file (formats/result_identity.h),
// whose bytes are `resultFileBytes`, with the estimator; then one line per bin:
// x bin, |y| bin, bin centre in cm (x relative to the central ray's entry, as the
// viewer shows it), then total, primary and scatter dose per Gy of air kerma,
// each followed by its standard error. `tally` is the normalised (and, for a
// negative angle, mirrored) dose of `scoring`. `extraIdentity` (a layered
// geometry: its hash, supports, phantom and what the dose is to) follows the
// estimator on the first line.
std::string formatUncertaintyFile(const std::string& resultFileName, const RunParameters& parameters,
                                  const DoseTally& tally, const ScoringResult& scoring, float airKermaGy,
                                  bool mirrored, std::string_view resultFileBytes,
                                  const IdentityFields& extraIdentity = {});

}  // namespace velmora
