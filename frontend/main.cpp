// Velmora, the operator front end: opens on the main menu; the study folder is
// the current directory. "--lang en" or "--lang ja" chooses the language of
// the windows; without it, English on an English system, Japanese otherwise.
#include <QApplication>
#include <QDir>

#include <cstdio>

#include "frontend/application.h"
#include "frontend/drawings.h"
#include "frontend/language.h"
#include "frontend/process_launcher.h"

int main(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(velmora::programIcon());
    // The program ends only through the main menu's end button or its close
    // button, both of which clean up first; hiding the main menu while the
    // result viewer opens must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const velmora::LanguageOption option = velmora::parseLanguageOption(QApplication::arguments().mid(1));
    if (!option.error.isEmpty()) {
        std::fprintf(stderr, "Velmora: %s\n", option.error.toLocal8Bit().constData());
        return 2;
    }
    const velmora::Language language = option.language.value_or(velmora::languageForLocale(QLocale::system()));
    const velmora::InstalledTranslations translations(language, QStringLiteral("velmora"));

    velmora::SystemProcessLauncher launcher;
    // X-TUBEX follows a language that was asked for on the command line; left
    // to itself it chooses by the same rule as Velmora.
    if (option.language) launcher.setSpectrumToolLanguage(velmora::languageCode(language));
    velmora::Application application(launcher, QDir::currentPath());
    application.start();
    return QApplication::exec();
}
