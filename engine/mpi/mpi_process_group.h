// The ranks of an MPI job as a ProcessGroup: a study's batches are shared
// among them and gathered by rank 0, which alone talks to the operator and
// writes files. Only the thread that started MPI calls it (the run's worker
// threads never do), so MPI_THREAD_FUNNELED is enough.
#pragma once

#include "engine/driver/process_group.h"

namespace velmora {

// Whether this process was started by an MPI launcher (mpirun, mpiexec, srun):
// only then is MPI started, so that the programs run unchanged, and start as
// fast as ever, without one.
bool startedByMpiLauncher();

// MPI for the life of the object: MPI_Init_thread on construction,
// MPI_Finalize on destruction.
class MpiSession {
public:
    MpiSession(int& argc, char**& argv);
    ~MpiSession();
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;
};

class MpiProcessGroup : public ProcessGroup {
public:
    MpiProcessGroup();

    int rank() const override { return rank_; }
    int size() const override { return size_; }
    bool distributed() const override { return true; }

    std::optional<std::string> firstFailure(const std::optional<std::string>& failureHere) override;
    void startTogether() override;
    void gatherBatches(std::vector<ScoringResult>& scorings) override;
    int shareFromLeader(int value) override;
    std::string shareTextFromLeader(const std::string& text) override;
    [[noreturn]] void abandon(int status) override;

private:
    int rank_ = 0;
    int size_ = 1;
};

}  // namespace velmora
