/*
 * Implements the ProcessGroup operations over MPI_COMM_WORLD. firstFailure, startTogether,
 * shareFromLeader and shareTextFromLeader are collectives, so every rank must reach them in the
 * same order or the job hangs. gatherBatches pairs point-to-point sends with receives at rank 0.
 * Every non-blocking operation is finished through waitGently, which polls with short sleeps. An
 * MpiSession must exist before an MpiProcessGroup is built, because the constructor queries the
 * rank and size.
 */
#include "engine/mpi/mpi_process_group.h"

#include <mpi.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/mpi/gentle_wait.h"

namespace velmora {

// Any one of these launcher environment variables counts; a process started directly sees none of
// them and runs without MPI.
bool startedByMpiLauncher() {
    for (const char* variable : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE", "MPI_LOCALNRANKS"}) {
        if (std::getenv(variable) != nullptr) return true;
    }
    return false;
}

MpiSession::MpiSession(int& argc, char**& argv) {
    int provided = 0;
    // Only a failed start is refused here.
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        throw std::runtime_error("MPI could not be started");
    }
}

MpiSession::~MpiSession() { MPI_Finalize(); }

MpiProcessGroup::MpiProcessGroup() {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

std::optional<std::string> MpiProcessGroup::firstFailure(const std::optional<std::string>& failureHere) {
    // Every rank contributes a flag, so all ranks pick the same lowest failing rank and then
    // receive that rank's message. For example, if ranks 2 and 3 fail, every rank returns rank 2's
    // text. When no rank failed, every rank returns nullopt.
    const int failedHere = failureHere ? 1 : 0;
    std::vector<int> failed(static_cast<std::size_t>(size_));
    MPI_Allgather(&failedHere, 1, MPI_INT, failed.data(), 1, MPI_INT, MPI_COMM_WORLD);
    int first = -1;
    for (int r = 0; r < size_ && first < 0; ++r) {
        if (failed[r]) first = r;
    }
    if (first < 0) return std::nullopt;
    std::string message = rank_ == first ? *failureHere : std::string();
    int length = static_cast<int>(message.size());
    // The length goes first so that the receivers can size their buffer before the characters
    // arrive.
    MPI_Bcast(&length, 1, MPI_INT, first, MPI_COMM_WORLD);
    message.resize(static_cast<std::size_t>(length));
    MPI_Bcast(message.data(), length, MPI_CHAR, first, MPI_COMM_WORLD);
    return message;
}

void MpiProcessGroup::startTogether() {
    MPI_Request request;
    MPI_Ibarrier(MPI_COMM_WORLD, &request);
    waitGently(request);
}

void MpiProcessGroup::gatherBatches(std::vector<ScoringResult>& scorings) {
    // Each process sends its batches in ascending order and the leader takes
    // them in ascending order, so the blocking pairs always meet.
    const int cells = 2 * DoseTally::kCellsPerComponent;
    // The tag s * kBatches + batch is unique for each pair of scoring and batch. Batches with
    // batch % size == 0 belong to rank 0 and stay in place; with 3 ranks, batch 4 is sent by rank
    // 1.
    for (std::size_t s = 0; s < scorings.size(); ++s) {
        for (int batch = 0; batch < kBatches; ++batch) {
            const int owner = batch % size_;
            if (owner == 0) continue;
            const int tag = static_cast<int>(s) * kBatches + batch;
            std::vector<double>& values = scorings[s].batchKeV[batch];
            MPI_Request request;
            if (rank_ == owner) {
                MPI_Isend(values.data(), cells, MPI_DOUBLE, 0, tag, MPI_COMM_WORLD, &request);
                waitGently(request);
            } else if (rank_ == 0) {
                // Rank 0 sizes its buffer to the 2 * kCellsPerComponent values the owner sends.
                values.resize(static_cast<std::size_t>(cells));
                MPI_Irecv(values.data(), cells, MPI_DOUBLE, owner, tag, MPI_COMM_WORLD, &request);
                waitGently(request);
            }
        }
    }
}

void MpiProcessGroup::abandon(int status) {
    MPI_Abort(MPI_COMM_WORLD, status);
    std::abort();  // MPI_Abort does not return; the compiler cannot know
}

int MpiProcessGroup::shareFromLeader(int value) {
    MPI_Request request;
    MPI_Ibcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
    waitGently(request);
    return value;
}

// Uses the same length-then-characters broadcast as firstFailure, rooted at rank 0; the text
// passed in by other ranks is ignored.
std::string MpiProcessGroup::shareTextFromLeader(const std::string& text) {
    std::string shared = rank_ == 0 ? text : std::string();
    int length = static_cast<int>(shared.size());
    MPI_Request request;
    MPI_Ibcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
    waitGently(request);
    shared.resize(static_cast<std::size_t>(length));
    MPI_Ibcast(shared.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD, &request);
    waitGently(request);
    return shared;
}

}  // namespace velmora
