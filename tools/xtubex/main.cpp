// X-TUBEX: without arguments the window; with arguments the command-line mode,
// which never touches a display. "--lang en" or "--lang ja" alone chooses the
// window's language (without it: English on an English system, Japanese
// otherwise); the command line keeps its English messages.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/language.h"
#include "tools/xtubex/command_line.h"
#include "tools/xtubex/spectrum_model.h"
#include "tools/xtubex/tables.h"
#include "tools/xtubex/xtubex_window.h"

int main(int argc, char* argv[]) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    QStringList languageArguments;
    for (const std::string& argument : arguments) languageArguments << QString::fromLocal8Bit(argument.c_str());
    const velmora::LanguageOption option = velmora::parseLanguageOption(languageArguments);
    const bool onlyLanguage =
        option.error.isEmpty() && option.language &&
        (arguments.size() == 2 || (arguments.size() == 1 && arguments[0].rfind("--lang=", 0) == 0));
    if (!arguments.empty() && !onlyLanguage) {
        return velmora::xtubex::runCommandLine(arguments, std::cout, std::cerr);
    }

    QApplication application(argc, argv);
    const velmora::Language language = option.language.value_or(velmora::languageForLocale(QLocale::system()));
    const velmora::InstalledTranslations translations(language, QStringLiteral("xtubex"));
    try {
        const velmora::xtubex::SpectrumModel model(velmora::xtubex::loadEmbeddedTables());
        velmora::xtubex::XTubexWindow window(model);
        window.show();
        return application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("X-TUBEX"), velmora::xtubex::XTubexWindow::startFailureText(error));
        return 1;
    }
}
