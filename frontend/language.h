// The language of the windows: Japanese, as the study's texts are written,
// or English. Chosen by "--lang en|ja" on the command line, else English when
// the system locale is English; the translations are compiled into the program.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QTranslator;

namespace velmora {

enum class Language { Japanese, English };

// What the command line says about the language: nothing, a language, or an
// error (an unknown language or "--lang" without one). Other arguments are
// left alone.
struct LanguageOption {
    std::optional<Language> language;
    QString error;  // empty unless the option was given wrongly
};
LanguageOption parseLanguageOption(const QStringList& arguments);

// English for an English system locale, Japanese for every other.
Language languageForLocale(const QLocale& locale);

// The code used on the command line and in file names: "ja" or "en".
QString languageCode(Language language);

// Installs the translators of one language for the lifetime of this object:
// the program's own and the shared one (Japanese needs neither: it is the
// source language) and Qt's for the standard dialogs and buttons. `catalogue`
// names the program's compiled translation, e.g. "velmora" for
// ":/i18n/velmora_en.qm".
class InstalledTranslations {
public:
    InstalledTranslations(Language language, const QString& catalogue);
    ~InstalledTranslations();
    InstalledTranslations(const InstalledTranslations&) = delete;
    InstalledTranslations& operator=(const InstalledTranslations&) = delete;

    Language language() const { return language_; }

private:
    Language language_;
    std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace velmora
