// velmc: the console Monte Carlo engine.
#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "engine/driver/velmc_program.h"
#include "engine/io/console.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    // A console that goes away (velmc | head, a closed terminal) must not end
    // the run: writes to it fail quietly and the result file is still written.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return velmora::runVelmc(arguments, {std::cout, std::cerr, std::cin, velmora::Console::terminalEncoding()},
                             ".");
}
