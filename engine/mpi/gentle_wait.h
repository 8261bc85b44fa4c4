// Waiting for a non-blocking MPI operation without spinning: a rank that is
// done early (or rank 0 waiting for the operator's Enter) leaves its core to
// the ranks that still compute, where MPI's own waits would poll at full speed.
#pragma once

#include <mpi.h>

#include <chrono>
#include <thread>

namespace velmora {

inline void waitGently(MPI_Request& request) {
    int done = 0;
    for (;;) {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace velmora
