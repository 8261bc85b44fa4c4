/*
 * Shares a sweep's points among MPI ranks. Rank 0 answers each worker's request with a point
 * index, or −1 once none remain, and parses each finished record, sent back as one line of JSON,
 * for its callback, while a thread of its own computes points as well. Worker ranks loop in serve:
 * ask, receive, compute, send, until they get −1. serving_ counts workers not yet sent −1; runAll
 * stops when its local thread is done and every worker is released, and release answers any
 * remaining requests with −1.
 */
#include "tools/sweep/mpi_point_workers.h"

#include <mpi.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "engine/mpi/gentle_wait.h"
#include "tools/sweep/progress_log.h"

namespace velmora::sweep {

namespace {

// Messages between rank 0 and the others.
enum Tag : int {
    kAskForPoint = 1,  // worker -> leader, no payload
    kPointToRun = 2,   // leader -> worker, the point's index, or -1: no more
    kFinishedPoint = 3,  // worker -> leader, the record as one line of JSON (recordJson)
};
constexpr int kNoMorePoints = -1;

// A point that cannot be computed on a worker ends the whole job: the leader
// could not go on without it.
[[noreturn]] void abandonJob(const std::string& message) {
    std::cerr << "velmora-sweep: " << message << std::endl;
    MPI_Abort(MPI_COMM_WORLD, 1);
    // If MPI_Abort ever returns, std::abort still keeps this function from returning.
    std::abort();
}

}  // namespace

MpiPointWorkers::MpiPointWorkers() {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    // Every rank but 0 starts as a worker that has not yet been released.
    serving_ = size_ - 1;
}

bool MpiPointWorkers::answerOne(const std::function<std::optional<int>()>& next,
                                const std::function<void(const PointRecord&)>& finished) {
    int arrived = 0;
    MPI_Status status;
    // A non-blocking probe, so the leader's loop can keep passing on its own records; false means
    // nothing has arrived.
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
    if (!arrived) return false;
    const int from = status.MPI_SOURCE;
    if (status.MPI_TAG == kAskForPoint) {
        // A zero-length receive just consumes the request.
        MPI_Recv(nullptr, 0, MPI_INT, from, kAskForPoint, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        const std::optional<int> index = next ? next() : std::nullopt;
        const int answer = index ? *index : kNoMorePoints;
        MPI_Send(&answer, 1, MPI_INT, from, kPointToRun, MPI_COMM_WORLD);
        // Each −1 releases one worker, which then stops asking, so serving_ drops once per worker.
        if (!index) --serving_;
    } else if (status.MPI_TAG == kFinishedPoint) {
        int length = 0;
        // The probed message's length sizes the buffer before it is received.
        MPI_Get_count(&status, MPI_CHAR, &length);
        std::string line(static_cast<std::size_t>(length), '\0');
        MPI_Recv(line.data(), length, MPI_CHAR, from, kFinishedPoint, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        finished(parseRecordJson(line, "the record of rank " + std::to_string(from), 1));
    }
    return true;
}

void MpiPointWorkers::runAll(const std::function<std::optional<int>()>& next,
                             const std::function<PointRecord(int)>& compute,
                             const std::function<void(const PointRecord&)>& finished) {
    // Rank 0 computes too, on a thread of its own; this thread talks to the
    // others and records every point, its own included.
    std::mutex mutex;
    std::deque<PointRecord> doneHere;
    std::exception_ptr failureHere;
    bool computing = true;
    // next runs on this thread and, through answerOne, on the calling thread at the same time, so
    // it must tolerate concurrent calls; finished runs only on the calling thread.
    std::thread local([&] {
        try {
            while (const std::optional<int> index = next()) {
                PointRecord record = compute(*index);
                std::lock_guard lock(mutex);
                doneHere.push_back(std::move(record));
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            failureHere = std::current_exception();
        }
        std::lock_guard lock(mutex);
        computing = false;
    });
    for (;;) {
        bool stillComputing;
        std::deque<PointRecord> records;
        {
            std::lock_guard lock(mutex);
            records.swap(doneHere);
            // The swap and the flag are read under one lock, so once computing reads false, every
            // local record has already been taken.
            stillComputing = computing;
        }
        for (const PointRecord& record : records) finished(record);
        const bool answered = answerOne(next, finished);
        if (!stillComputing && serving_ == 0 && records.empty()) break;
        // Sleeps only when there was nothing to do, to avoid spinning.
        if (!answered && records.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    local.join();
    if (failureHere) std::rethrow_exception(failureHere);
}

void MpiPointWorkers::release() {
    while (serving_ > 0) {
        if (!answerOne({}, [](const PointRecord&) {})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void MpiPointWorkers::serve(const std::function<PointRecord(int)>& compute) {
    for (;;) {
        MPI_Request request;
        MPI_Isend(nullptr, 0, MPI_INT, 0, kAskForPoint, MPI_COMM_WORLD, &request);
        waitGently(request);
        int index = kNoMorePoints;
        MPI_Irecv(&index, 1, MPI_INT, 0, kPointToRun, MPI_COMM_WORLD, &request);
        waitGently(request);
        // −1 means the leader has no more points, and the worker ends.
        if (index == kNoMorePoints) return;
        std::string line;
        try {
            line = recordJson(compute(index));
        } catch (const std::exception& error) {
            // An exception that is not a std::exception is not caught here.
            abandonJob(error.what());
        }
        MPI_Isend(line.data(), static_cast<int>(line.size()), MPI_CHAR, 0, kFinishedPoint, MPI_COMM_WORLD,
                  &request);
        waitGently(request);
    }
}

}  // namespace velmora::sweep
