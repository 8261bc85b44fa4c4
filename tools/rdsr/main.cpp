// velmora-rdsr EXAM.dcm --out DIR [--settings DEVICE.toml] [--histories N] [--threads N] [--sensitivity] [--check]
#include <QGuiApplication>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/rdsr/rdsr_program.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The picture's text needs a GUI application; without a display the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const velmora::rdsr::ProgramStreams console{std::cout, std::cerr, isatty(STDOUT_FILENO) == 1};
    return velmora::rdsr::runRdsrProgram(arguments, console);
}
