// The windows in English: with the English catalogue installed, no widget of
// any window shows a Japanese character, nor does a warning; and the
// catalogues translate every text. Without it the texts are the Japanese ones
// of the design, byte for byte (the other tests check them).
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QXmlStreamReader>

#include "frontend/form1.h"
#include "frontend/form2.h"
#include "frontend/form3.h"
#include "frontend/form4.h"
#include "frontend/form5.h"
#include "frontend/language.h"
#include "frontend/uncertainty_map.h"
#include "frontend/viewer_surface.h"
#include "menu_test_support.h"
#include "test_form1_fixtures.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// The ranges cover CJK symbols and kana (0x3000 to 0x30FF), CJK Extension A, the unified
// ideographs, and half- and full-width forms (0xFF00 to 0xFFEF); any UTF-16 unit in them counts as
// Japanese.
bool isJapanese(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// Iterating a QString yields QChar units, so each one is tested on its own.
bool hasJapanese(const QString& text) { return std::any_of(text.begin(), text.end(), isJapanese); }

// Every text a window shows: captions, labels, buttons, boxes, lists,
// tooltips, group titles and the lines printed on drawing areas.
QStringList shownTexts(const QWidget& window) {
    // The window title counts too, and findChildren reaches every descendant widget, not only
    // direct children.
    QStringList texts{window.windowTitle()};
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        // Every widget's tooltip is collected, whatever its type.
        texts << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (const auto* box = qobject_cast<const QLineEdit*>(widget)) texts << box->text() << box->placeholderText();
        if (const auto* group = qobject_cast<const QGroupBox*>(widget)) texts << group->title();
        if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        if (const auto* list = qobject_cast<const QListWidget*>(widget))
            for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        // Drawing surfaces print their text rather than hold it in a widget property, so their
        // printed lines are gathered separately.
        if (const auto* area = qobject_cast<const DrawingSurface*>(widget)) texts << area->printedLines();
    }
    return texts;
}

// Only the offending texts are returned, so a failure message can list them.
QStringList untranslated(const QWidget& window) {
    QStringList found;
    for (const QString& text : shownTexts(window))
        if (hasJapanese(text)) found << text;
    return found;
}

}  // namespace

class EnglishTest : public QObject {
    Q_OBJECT
private slots:
    void everyWindowShowsEnglishOnly();
    void warningsComeInEnglish();
    void languageComesFromTheCommandLineOrTheLocale();
    void catalogueTranslatesEveryText_data();
    void catalogueTranslatesEveryText();
};

void EnglishTest::everyWindowShowsEnglishOnly() {
    const InstalledTranslations english(Language::English, QStringLiteral("velmora"));
    Study study;
    const QString previous = QDir::currentPath();
    // The result fixture and the error map both use the relative name "study.ddat", so the study
    // folder must be the current directory.
    QVERIFY(QDir::setCurrent(study.folder.path()));
    // A result with its uncertainty file, so that every part of the viewer shows.
    ResultFixture fixture;
    // Fills a 100 by 60 block of cells with nonzero primary and scatter values before the fixture
    // is written.
    for (int ix = 151; ix <= 250; ++ix)
        for (int iy = 1; iy <= 60; ++iy) fixture.primary(ix, iy) = 0.9f, fixture.scatter(ix, iy) = 0.3f;
    fixture.write("study.ddat");

    // The clicks move through the windows in order; each form is taken from the application only
    // after the clicks that reach it.
    study.application->start();
    Form2& menu = study.application->form2();
    click(menu, "Command1");
    click(menu, "Command2");
    Form3& geometry = study.application->form3();
    click(geometry, "Command3");
    Form4& calculator = study.application->form4();
    textBox(geometry, "Text3")->setText(QStringLiteral("30"));
    click(geometry, "Command1");
    click(menu, "Command3");
    Form5& launch = study.application->form5();

    click(menu, "Command4");
    Form1& viewer = study.application->form1();
    auto* list = viewer.findChild<QListWidget*>(QStringLiteral("File1"));
    // Clicking the centre of the first list item selects the result written above.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    click(viewer, "Command14");
    click(viewer, "Command2");
    // Selecting a rectangle and checking the absolute dose box brings up further parts of the
    // viewer before its texts are gathered.
    viewer.selectRect(MapRect{150, 170, -5, 10});
    viewer.findChild<QCheckBox*>(QStringLiteral("AbsoluteDose"))->setChecked(true);
    UncertaintyMapWindow errorMap;
    errorMap.showResult(QStringLiteral("study.ddat"), DoseGridView(study.application->module1()), {});

    // Each failure names the window by its objectName and joins every untranslated text with " |
    // ".
    for (QWidget* window : std::initializer_list<QWidget*>{&menu, &geometry, &calculator, &launch, &viewer, &errorMap}) {
        const QStringList found = untranslated(*window);
        QVERIFY2(found.isEmpty(), qPrintable(window->objectName() + QStringLiteral(": ") + found.join(QStringLiteral(" | "))));
    }
    // The header display's labels are the window's too.
    const QStringList header = viewer.findChild<DrawingSurface*>(QStringLiteral("Picture4"))->printedLines();
    // The header lines are drawn rather than held in widgets; they carry the angle of 30 typed
    // earlier.
    QVERIFY2(header.join(u'\n').contains(QStringLiteral("Incidence angle =  30.0 deg")), qPrintable(header.join(u'\n')));
    QVERIFY(header.last().startsWith(QStringLiteral(" Incident photons = 1.00E+07")));
    // Puts back the working directory saved before the test changed it.
    QDir::setCurrent(previous);
}

void EnglishTest::warningsComeInEnglish() {
    const InstalledTranslations english(Language::English, QStringLiteral("velmora"));
    Study study;
    study.application->start();
    click(study.application->form2(), "Command1");
    click(study.application->form2(), "Command2");
    // Pressing with the angle empty raises the first warning.
    click(study.application->form3(), "Command1");  // the angle is empty
    textBox(study.application->form3(), "Text3")->setText(QStringLiteral("30"));
    click(study.application->form3(), "Command1");
    // Without the spectrum file, the run launched next raises the second warning.
    QFile::remove(study.path(QStringLiteral("B_TUBEX.dat")));
    click(study.application->form2(), "Command3");
    textBox(study.application->form5(), "Text1")->setText(QStringLiteral("run"));
    click(study.application->form5(), "Command1");  // no spectrum
    // With the spectrum copied back, a folder named Phantom.dat raises the third warning.
    QDir(study.folder.path()).mkdir(QStringLiteral("Phantom.dat"));
    QFile::copy(fixtureSpectrumPath(), study.path(QStringLiteral("B_TUBEX.dat")));
    click(study.application->form5(), "Command1");  // "Phantom.dat" is a folder
    // Exactly three warnings are expected, in the order they were raised.
    QVERIFY2(study.warnings.size() == 3, qPrintable(study.warnings.join(u'|')));
    QCOMPARE(study.warnings[0], QStringLiteral("Some values have not been entered"));
    QVERIFY2(study.warnings[1].startsWith(QStringLiteral("The study folder holds no B_TUBEX.dat")), qPrintable(study.warnings[1]));
    QCOMPARE(study.warnings[2], QStringLiteral("Phantom.dat could not be written.\nit is a folder, not a regular file; it is not replaced"));
    for (const QString& warning : study.warnings) QVERIFY2(!hasJapanese(warning), qPrintable(warning));
}

void EnglishTest::languageComesFromTheCommandLineOrTheLocale() {
    struct Case {
        QStringList arguments;
        std::optional<Language> language;
        bool error;
    };
    // No arguments give no language and no error; "--lang" without a value or with an unknown one
    // is an error; the "=" form works, upper-case "EN" is accepted, and the option may follow
    // other arguments.
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{QStringLiteral("--lang"), QStringLiteral("en")}, Language::English, false},
        {{QStringLiteral("--lang=ja")}, Language::Japanese, false},
        {{QStringLiteral("other"), QStringLiteral("--lang"), QStringLiteral("EN")}, Language::English, false},
        {{QStringLiteral("--lang")}, std::nullopt, true},
        {{QStringLiteral("--lang"), QStringLiteral("fr")}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const LanguageOption option = parseLanguageOption(c.arguments);
        QCOMPARE(option.language, c.language);
        QCOMPARE(!option.error.isEmpty(), c.error);
    }
    QCOMPARE(languageForLocale(QLocale(QStringLiteral("en_GB"))), Language::English);
    QCOMPARE(languageForLocale(QLocale(QStringLiteral("en_US"))), Language::English);
    QCOMPARE(languageForLocale(QLocale(QStringLiteral("ja_JP"))), Language::Japanese);
    // A locale that is not English, the C locale included, falls back to Japanese.
    QCOMPARE(languageForLocale(QLocale(QStringLiteral("de_DE"))), Language::Japanese);
    QCOMPARE(languageForLocale(QLocale::c()), Language::Japanese);
}

// One row per catalogue file; the third path climbs out of the translations folder into the tools
// tree.
void EnglishTest::catalogueTranslatesEveryText_data() {
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("Velmora") << QStringLiteral(VELMORA_TRANSLATIONS_DIR "/velmora_en.ts");
    QTest::newRow("shared texts") << QStringLiteral(VELMORA_TRANSLATIONS_DIR "/common_en.ts");
    QTest::newRow("X-TUBEX") << QStringLiteral(VELMORA_TRANSLATIONS_DIR "/../../tools/xtubex/translations/xtubex_en.ts");
}

void EnglishTest::catalogueTranslatesEveryText() {
    QFETCH(QString, catalogue);
    QFile file(catalogue);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    int messages = 0;
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        // The text of the preceding source element is kept so a failing translation can be
        // reported by its source text.
        if (xml.name() == QStringLiteral("source")) source = xml.readElementText();
        if (xml.name() != QStringLiteral("translation")) continue;
        ++messages;
        const QString type = xml.attributes().value(QStringLiteral("type")).toString();
        const QString translation = xml.readElementText();
        // A type attribute, such as "unfinished" in Qt Linguist files, marks an incomplete
        // translation, so none may have one.
        QVERIFY2(type.isEmpty(), qPrintable(source + QStringLiteral(": ") + type));
        QVERIFY2(!translation.isEmpty() && !hasJapanese(translation), qPrintable(source));
    }
    QVERIFY(!xml.hasError());
    // More than 30 messages guards against an empty or wrong file passing without checking
    // anything.
    QVERIFY(messages > 30);
}

QTEST_MAIN(EnglishTest)
#include "test_english.moc"
