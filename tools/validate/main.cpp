// velmora-validate: the engine against published surface-dose data, as a report.
#include <QGuiApplication>

#include <iostream>
#include <string>
#include <vector>

#include "tools/validate/command_line.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The figures need fonts, and so a GUI application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    return velmora::validate::runValidateCommand(arguments, std::cout, std::cerr);
}
