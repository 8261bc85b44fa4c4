// velmc: the console Monte Carlo engine.
#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "engine/driver/velmc_program.h"
#include "engine/io/console.h"
#ifdef VELMORA_WITH_MPI
#include "engine/mpi/mpi_process_group.h"
#endif

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    // A console that goes away (velmc | head, a closed terminal) must not end
    // the run: writes to it fail quietly and the result file is still written.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string encoding = velmora::Console::terminalEncoding();
#ifdef VELMORA_WITH_MPI
    if (velmora::startedByMpiLauncher()) {
        velmora::MpiSession session(argc, argv);
        velmora::MpiProcessGroup group;
        if (group.leads()) return velmora::runVelmc(arguments, {std::cout, std::cerr, std::cin, encoding}, ".", group);
        // The other ranks' console goes nowhere: a stream without a buffer.
        std::ostream discard(nullptr);
        return velmora::runVelmc(arguments, {discard, discard, std::cin, encoding}, ".", group);
    }
#endif
    return velmora::runVelmc(arguments, {std::cout, std::cerr, std::cin, encoding}, ".");
}
