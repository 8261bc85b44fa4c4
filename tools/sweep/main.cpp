// velmora-sweep SWEEP.toml --out DIR [--threads N] [--keep-maps] [--max-points N] [--check]
#include <QGuiApplication>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/sweep/sweep_program.h"
#ifdef VELMORA_WITH_MPI
#include "engine/mpi/mpi_process_group.h"
#include "tools/sweep/mpi_point_workers.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The plot's text needs a GUI application; without a display the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const velmora::sweep::ProgramStreams console{std::cout, std::cerr, isatty(STDOUT_FILENO) == 1};
#ifdef VELMORA_WITH_MPI
    if (velmora::startedByMpiLauncher()) {
        velmora::MpiSession session(argc, argv);
        velmora::MpiProcessGroup group;
        velmora::sweep::MpiPointWorkers workers;
        if (group.leads()) return velmora::sweep::runSweepProgram(arguments, console, group, workers);
        // The other ranks' console goes nowhere: a stream without a buffer.
        std::ostream discard(nullptr);
        return velmora::sweep::runSweepProgram(arguments, {discard, discard, false}, group, workers);
    }
#endif
    return velmora::sweep::runSweepProgram(arguments, console);
}
