// The velmc program: the console dialogue around one study. main() only
// forwards to runVelmc, so tests can run the whole program in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {

struct ConsoleStreams {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    std::string encoding;  // the terminal's character set
};

class ProcessGroup;

// Runs a study in `directory` (the working directory of the process); returns
// the exit status. Under MPI every process of `group` calls it with the same
// arguments; the leader holds the console (the others' streams may discard
// everything) and writes the files.
int runVelmc(const std::vector<std::string>& arguments, ConsoleStreams streams, const std::string& directory,
             ProcessGroup& group);
// The same as one process alone.
int runVelmc(const std::vector<std::string>& arguments, ConsoleStreams streams, const std::string& directory);

struct ParallelProgress;
// The multi-core mode's progress line: share done, histories, rate, time left.
std::string progressLine(const ParallelProgress& progress);

}  // namespace velmora
