// Where a sweep's numbers come from: the program's version and commit, the data
// tables compiled into it, and the record of a run (provenance.json).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/result_identity.h"  // sha256Hex
#include "tools/sweep/point_run.h"
#include "tools/sweep/sweep_plan.h"

namespace velmora::sweep {

// "0.1" and the git commit the program was built from ("unknown" outside a
// checkout; "-modified" appended when tracked files differed from it).
std::string programVersion();
std::string programCommit();
// "velmora-sweep 0.1 (COMMIT)".
std::string programIdentity();

struct DataTable {
    std::string name;
    std::string_view bytes;
    std::string source;
};
// The engine's physics tables and X-TUBEX's model tables, as compiled in.
std::vector<DataTable> dataTables();
// One hash over all of them: SHA-256 of the lines "NAME SHA256\n".
std::string dataFingerprint();

struct RunFacts {
    std::string startedUtc;   // ISO 8601
    std::string finishedUtc;
    double wallSeconds = 0;   // this invocation
    int threads = 0;          // per process, as resolved (0 never appears here)
    int processes = 1;        // of the MPI job that ran this invocation
    int pointsResumed = 0;    // taken from the progress file
    std::string sweepStartedUtc;    // when the progress file was begun
    std::string progressWrittenBy;  // the build that began it
    std::string host;
    std::string processor;
    unsigned logicalCores = 0;
    // With the exact primary: the largest quadrature bound of a point's
    // central region, relative to its largest bin.
    double primaryQuadratureBound = 0;
};

// Facts about this machine and the current time.
RunFacts machineFacts();
std::string utcNow();

// The whole provenance.json. The random-stream rule, the estimator and the
// scorings are stated in words and numbers; records give histories per point.
std::string provenanceJson(const SweepPlan& plan, const std::vector<PointRecord>& records, const RunFacts& facts);

}  // namespace velmora::sweep
