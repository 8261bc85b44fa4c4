/*
 * Turns the command line and the system locale into one of the two languages, and installs the
 * matching Qt translators for as long as an InstalledTranslations object lives.
 * parseLanguageOption maps each code through languageNamed. languageCode gives back the code used
 * in the catalogue and Qt file names. The destructor removes exactly the translators the
 * constructor installed.
 */
#include "frontend/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora {

namespace {

// The match ignores case, so "EN", "English" and "en" all give English. Anything else, including
// the empty value of a bare "--lang=", gives nothing, which the caller reports as an error.
std::optional<Language> languageNamed(const QString& code) {
    const QString lower = code.toLower();
    if (lower == QStringLiteral("ja") || lower == QStringLiteral("japanese")) return Language::Japanese;
    if (lower == QStringLiteral("en") || lower == QStringLiteral("english")) return Language::English;
    return std::nullopt;
}

}  // namespace

LanguageOption parseLanguageOption(const QStringList& arguments) {
    LanguageOption option;
    // Every language option is read in turn, so a later one overrides an earlier one: {"--lang",
    // "en", "--lang=ja"} gives Japanese. The first bad value stops the scan with an error.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString value;
        if (arguments[i] == QStringLiteral("--lang")) {
            if (i + 1 >= arguments.size()) {
                option.error = QStringLiteral("--lang needs a language: ja or en");
                return option;
            }
            // The pre-increment consumes the value, so the loop does not look at it again as an
            // argument of its own.
            value = arguments[++i];
        } else if (arguments[i].startsWith(QStringLiteral("--lang="))) {
            // 7 is the length of "--lang=", so "--lang=en" leaves "en".
            value = arguments[i].mid(7);
        } else {
            continue;
        }
        option.language = languageNamed(value);
        if (!option.language) {
            option.error = QStringLiteral("--lang %1: the languages are ja and en").arg(value);
            return option;
        }
    }
    return option;
}

Language languageForLocale(const QLocale& locale) {
    return locale.language() == QLocale::English ? Language::English : Language::Japanese;
}

QString languageCode(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("ja");
}

InstalledTranslations::InstalledTranslations(Language language, const QString& catalogue) : language_(language) {
    const QString code = languageCode(language);
    // The programs' texts are written in Japanese: only English needs a
    // catalogue, the program's own and the one of the texts both share.
    if (language == Language::English) {
        for (const QString& name : {catalogue, QStringLiteral("common")}) {
            auto own = std::make_unique<QTranslator>();
            // A catalogue that does not load is dropped and freed here, so its texts stay in the
            // Japanese source wording.
            if (own->load(QStringLiteral(":/i18n/%1_%2.qm").arg(name, code))) translators_.push_back(std::move(own));
        }
    }
    // Qt's own texts (file dialogs, standard buttons, system error texts).
    auto qt = std::make_unique<QTranslator>();
    // Qt's catalogue comes from Qt's installed translations folder rather than from the resources,
    // and it is loaded for Japanese as well.
    if (qt->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        translators_.push_back(std::move(qt));
    // Installation waits until every load has been tried. Qt consults the most recently installed
    // translator first, so Qt's catalogue is searched before "common", and "common" before the
    // program's own.
    for (const auto& translator : translators_) QCoreApplication::installTranslator(translator.get());
}

InstalledTranslations::~InstalledTranslations() {
    // Removal comes before the vector frees the translators, so the application keeps no pointer
    // to a destroyed translator.
    for (const auto& translator : translators_) QCoreApplication::removeTranslator(translator.get());
}

}  // namespace velmora
