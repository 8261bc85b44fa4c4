// The command line of velmora-rdsr: reads the dose report and the device
// settings, runs the events through the engine with progress on the console,
// and writes the map and its tables.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::rdsr {

struct ProgramStreams {
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;  // out is a terminal: one status line rewritten in place
};

// velmora-rdsr EXAM.dcm --out DIR [--settings DEVICE.toml] [--histories N]
//              [--threads N] [--sensitivity] [--check]
// `arguments` without the program name. Returns the exit status: 0 when the
// outputs are written (or, with --check, the report was read), 2 for a bad
// command line, an unreadable report or settings file (nothing run), 1 when a
// run or a file failed. A QGuiApplication must exist for the picture.
int runRdsrProgram(const std::vector<std::string>& arguments, const ProgramStreams& streams);

}  // namespace velmora::rdsr
