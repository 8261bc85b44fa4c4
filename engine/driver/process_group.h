// The processes that share one study: a single process, or the ranks of an MPI
// job (engine/mpi). The work split is fixed by the batches of the multi-core
// mode, so the result is the same whatever the number of processes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/driver/parallel_run.h"

namespace velmora {

class ProcessGroup {
public:
    virtual ~ProcessGroup() = default;

    virtual int rank() const { return 0; }
    virtual int size() const { return 1; }
    // Started by an MPI launcher (even with one process): the console waits for
    // Enter only where standard input is a terminal.
    virtual bool distributed() const { return false; }
    bool leads() const { return rank() == 0; }

    // Collective. Whether any process failed, and then the message of the
    // lowest-ranked one that did, on every process.
    virtual std::optional<std::string> firstFailure(const std::optional<std::string>& failureHere) {
        return failureHere;
    }
    // Collective. Returns on every process once the leader has called it.
    virtual void startTogether() {}
    // Collective. The batches that other processes ran arrive in the leader's
    // `scorings` (which hold its own already); the others' are left as they are.
    virtual void gatherBatches(std::vector<ScoringResult>&) {}
    // Collective. The leader's value, on every process.
    virtual int shareFromLeader(int value) { return value; }
    // An error that the others cannot know of: ends every process of the group
    // (a single process simply goes on to return its status).
    virtual void abandon(int /*status*/) {}
};

// The batches process `rank` of `size` runs: every size-th, from its rank on.
// Batches are equal in work, so this shares them evenly.
inline std::vector<int> batchesOfProcess(int rank, int size) {
    std::vector<int> batches;
    for (int b = rank; b < kBatches; b += size) batches.push_back(b);
    return batches;
}

}  // namespace velmora
