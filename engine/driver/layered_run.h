// Studies in layered geometries (supports and a phantom of any material) in the
// multi-core mode: the batches, streams, scorings and results of
// parallel_run.h, with the transport walking each flight across the layers.
#pragma once

#include <functional>
#include <vector>

#include "engine/driver/parallel_run.h"
#include "engine/geometry/layered_geometry.h"

namespace velmora {

// Runs the study of `inputs` (spectrum, air coefficients, beam and photon count
// of the run parameters; their couch plays no part: the supports are the
// geometry's) in each geometry, on the same random streams: part b of bin k
// draws from ChunkGenerator(k, b, round) in every geometry, so that ratios
// between geometries (with a support / without it) are paired batch by batch.
// `study` gives the beam and the mirroring of a negative angle; its box is the
// geometry's. `inputs.data` is water: it gives the deviate tables and water's
// kappa for scorings of the dose to water. Throws std::invalid_argument for an
// analog scoring of the dose to water (the analog tally scores the medium).
std::vector<ParallelResult> runLayeredParallel(const StudyInputs& inputs, const StudyGeometry& study,
                                               const std::vector<const LayeredGeometry*>& geometries,
                                               const ParallelOptions& options,
                                               const std::function<void(const ParallelProgress&)>& report = {});

ParallelResult runLayeredParallel(const StudyInputs& inputs, const StudyGeometry& study,
                                  const LayeredGeometry& geometry, const ParallelOptions& options,
                                  const std::function<void(const ParallelProgress&)>& report = {});

}  // namespace velmora
