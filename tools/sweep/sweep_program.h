// The command line of velmora-sweep: reads and checks the sweep file, runs (or
// resumes) its points with progress on the console, and writes the outputs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora {
class ProcessGroup;
}

namespace velmora::sweep {

class PointWorkers;

// velmora-sweep SWEEP.toml --out DIR [--threads N] [--keep-maps] [--max-points N] [--check]
struct ProgramStreams {
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;  // out is a terminal: one status line rewritten in place
};

// `arguments` without the program name. Returns the exit status: 0 when the
// outputs are written (or, with --check or --max-points, when nothing failed),
// 2 for a bad command line or sweep file (nothing run), 1 when a run or a
// file failed. A QGuiApplication must exist for the plot.
int runSweepProgram(const std::vector<std::string>& arguments, const ProgramStreams& streams);

// The same in an MPI job: every process of `group` calls it; the leader holds
// the console, the progress file and the outputs and hands points out through
// `workers`; the others compute the points they are sent.
int runSweepProgram(const std::vector<std::string>& arguments, const ProgramStreams& streams, ProcessGroup& group,
                    PointWorkers& workers);

}  // namespace velmora::sweep
