// The processes that share one study: a single process, or the ranks of an MPI
// job (engine/mpi). The work split is fixed by the batches of the multi-core
// mode, so the result is the same whatever the number of processes.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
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
    // Collective. The leader's text, on every process.
    virtual std::string shareTextFromLeader(const std::string& text) { return text; }
    // An error that the others cannot know of: ends every process of the group
    // (a single process simply goes on to return its status).
    virtual void abandon(int /*status*/) {}
};

// The inputs a process read, each by what it is ("\"Water.mix\"", as it
// follows "read a different") and the SHA-256 of its bytes, in the same order
// on every process.
using InputDigests = std::vector<std::pair<std::string, std::string>>;

// Collective. Processes that read different inputs (a study folder not shared
// alike on every node) would add up batches of different studies without a
// word. Returns, on every process, the message of the lowest-ranked process
// whose inputs differ from the leader's, naming it and the first input that
// differs; nothing when all read the same.
inline std::optional<std::string> firstInputDifference(ProcessGroup& group, const InputDigests& digests) {
    std::string mine;
    for (const auto& input : digests) mine += input.second + '\n';
    const std::string leaders = group.shareTextFromLeader(mine);
    std::optional<std::string> difference;
    std::size_t at = 0;
    for (const auto& [what, digest] : digests) {
        const std::string theirs = leaders.substr(std::min(at, leaders.size()), digest.size());
        at += digest.size() + 1;
        if (theirs == digest) continue;
        difference = "process " + std::to_string(group.rank()) + " read a different " + what +
                     " than process 0 (SHA-256 " + digest.substr(0, 12) + "... against " + theirs.substr(0, 12) +
                     "...); every process of a job must read the same inputs: start it in a folder that every node "
                     "sees alike";
        break;
    }
    return group.firstFailure(difference);
}

// The batches process `rank` of `size` runs: every size-th, from its rank on.
// Batches are equal in work, so this shares them evenly.
inline std::vector<int> batchesOfProcess(int rank, int size) {
    std::vector<int> batches;
    for (int b = rank; b < kBatches; b += size) batches.push_back(b);
    return batches;
}

}  // namespace velmora
