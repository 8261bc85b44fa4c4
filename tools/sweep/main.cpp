// velmora-sweep SWEEP.toml --out DIR [--threads N] [--keep-maps] [--max-points N] [--check]
#include <QGuiApplication>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/sweep/sweep_program.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The plot's text needs a GUI application; without a display the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return velmora::sweep::runSweepProgram(arguments, {std::cout, std::cerr, isatty(STDOUT_FILENO) == 1});
}
