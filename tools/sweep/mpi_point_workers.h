// The points of a sweep shared among the ranks of an MPI job: rank 0 keeps the
// queue, computes points on a thread of its own and hands the others a point
// whenever they ask; every record comes back to rank 0, the one writer of the
// progress file. A slow point keeps only its own process busy.
#pragma once

#include "tools/sweep/sweep_run.h"

namespace velmora::sweep {

class MpiPointWorkers : public PointWorkers {
public:
    MpiPointWorkers();

    void runAll(const std::function<std::optional<int>()>& next, const std::function<PointRecord(int)>& compute,
                const std::function<void(const PointRecord&)>& finished) override;
    void serve(const std::function<PointRecord(int)>& compute) override;
    void release() override;

private:
    // Answers one message from another rank, if one has come; false when none had.
    bool answerOne(const std::function<std::optional<int>()>& next,
                   const std::function<void(const PointRecord&)>& finished);

    int rank_ = 0;
    int size_ = 1;
    int serving_ = 0;  // on the leader: the other ranks not yet told to stop
};

}  // namespace velmora::sweep
