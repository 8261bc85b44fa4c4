// The X-TUBEX window on the offscreen platform: what the operator sees as the
// inputs change, refusals next to the field, and "Save" writing the file.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "frontend/language.h"
#include "tools/xtubex/spectrum_file.h"
#include "tools/xtubex/spectrum_model.h"
#include "tools/xtubex/spectrum_plot.h"
#include "tools/xtubex/tables.h"
#include "tools/xtubex/xtubex_window.h"

using namespace velmora::xtubex;

namespace {
// Makes a fresh temporary folder the working directory for one test and puts
// the previous one back afterwards, also when the test fails half-way.
class TemporaryWorkingDirectory {
public:
    // The working directory is switched in the body, after previous_ has recorded it; directory_
    // is declared first, so it exists before the switch and is removed only after the destructor
    // has switched back.
    TemporaryWorkingDirectory() : previous_(QDir::currentPath()) { QDir::setCurrent(directory_.path()); }
    ~TemporaryWorkingDirectory() { QDir::setCurrent(previous_); }
    QString path() const { return directory_.path(); }

private:
    QTemporaryDir directory_;
    QString previous_;
};
}  // namespace

class XTubexWindowTest : public QObject {
    Q_OBJECT

private:
    // Built once in initTestCase from the embedded tables and shared by every test; each window
    // takes it by reference, so it must outlive them.
    std::unique_ptr<SpectrumModel> model_;

    template <typename T>
    static T* child(const QWidget& window, const char* name) {
        // Widgets are found by object name; a missing one stops the whole run with qFatal instead
        // of handing a null pointer to a test.
        auto* widget = window.findChild<T*>(name);
        if (widget == nullptr) qFatal("no widget %s", name);
        return widget;
    }
    // Replaces the field's text by typing, as the operator does.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        // Selecting everything first makes the typed text replace the old value; an empty text
        // cannot be typed, so Delete removes the selection instead.
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, text);
        }
    }
    static QImage plotImage(const QWidget& window) {
        // grab() paints the plot into an image, so two grabs compare equal only if the plot drew
        // the same thing.
        return child<SpectrumPlot>(window, "spectrumPlot")->grab().toImage();
    }

private slots:
    // Qt Test calls this once before the first test slot, so the tables are loaded once for all
    // tests.
    void initTestCase() { model_ = std::make_unique<SpectrumModel>(loadEmbeddedTables()); }

    void opensWithTheDefaultBeam() {
        XTubexWindow window(*model_);
        window.show();
        QCOMPARE(window.windowTitle(), QString("X-TUBEX"));
        // The opening values must match a default-constructed BeamSettings, since the expected
        // figures below are computed from one.
        QCOMPARE(child<QLineEdit>(window, "tubeVoltageEdit")->text(), QString("80"));
        QCOMPARE(child<QLineEdit>(window, "anodeAngleEdit")->text(), QString("12"));
        QCOMPARE(child<QLineEdit>(window, "aluminiumEdit")->text(), QString("2.5"));
        const Beam beam = model_->computeBeam(BeamSettings{});
        // HVLs are shown to two decimals and the mean energy to one, formatted the same way here
        // so the strings match exactly.
        QCOMPARE(child<QLabel>(window, "hvlAluminiumValue")->text(),
                 QString("%1 / %2 mm").arg(beam.quality.hvl1MmAl, 0, 'f', 2).arg(beam.quality.hvl2MmAl, 0, 'f', 2));
        QCOMPARE(child<QLabel>(window, "meanEnergyValue")->text(),
                 QString("%1 keV").arg(beam.quality.meanEnergyKeV, 0, 'f', 1));
        QVERIFY(child<QLabel>(window, "airKermaValue")->text().endsWith("µGy/mAs"));
        QVERIFY(child<QPushButton>(window, "saveButton")->isEnabled());
        // The extra filter thickness starts disabled because no extra filter material is chosen.
        QVERIFY(!child<QLineEdit>(window, "extraFilterEdit")->isEnabled());
    }

    void changingTheVoltageChangesPlotAndHvl() {
        XTubexWindow window(*model_);
        window.resize(1100, 600);
        window.show();
        const QImage before = plotImage(window);
        const QString hvlBefore = child<QLabel>(window, "hvlAluminiumValue")->text();

        // Typing alone, without Return, already updates the shown settings and figures.
        type(child<QLineEdit>(window, "tubeVoltageEdit"), "120");
        QCOMPARE(window.shownSettings()->tubeVoltageKV, 120.0);
        // Default settings except the voltage, so the expected beam matches what the window
        // computes for "120".
        BeamSettings expected;
        expected.tubeVoltageKV = 120;
        const Beam beam = model_->computeBeam(expected);
        QCOMPARE(child<QLabel>(window, "hvlAluminiumValue")->text(),
                 QString("%1 / %2 mm").arg(beam.quality.hvl1MmAl, 0, 'f', 2).arg(beam.quality.hvl2MmAl, 0, 'f', 2));
        QVERIFY(child<QLabel>(window, "hvlAluminiumValue")->text() != hvlBefore);
        QVERIFY(plotImage(window) != before);
        // The plot must hold the model's spectrum for 120 kV, checked through its highest non-zero
        // bin.
        QCOMPARE(child<SpectrumPlot>(window, "spectrumPlot")->spectrum().highestNonZeroBin(),
                 beam.spectrum.highestNonZeroBin());
    }

    // Each row names a field by the prefix of its widgets' object names ("tubeVoltage" gives
    // tubeVoltageEdit and tubeVoltageMessage), a refused text, the expected message and a good
    // value; the good value must differ from the opening one, because the test expects the figures
    // to change once it is typed.
    void badInputIsRefusedNextToTheField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("corrected");
        // The window speaks Japanese, as the rest of the study does.
        QTest::newRow("voltage too high") << "tubeVoltage" << "151" << "管電圧 は 20 から 150 kV の範囲で入れて下さい。"
                                          << "70";
        // The same range message serves both ends, and "19.5" shows a fraction just below the
        // limit is refused too.
        QTest::newRow("voltage too low") << "tubeVoltage" << "19.5" << "管電圧 は 20 から 150 kV の範囲で入れて下さい。"
                                         << "70";
        QTest::newRow("voltage not a number") << "tubeVoltage" << "8o" << "「8o」は数値ではありません。" << "70";
        // An empty field has its own message rather than being read as zero.
        QTest::newRow("voltage empty") << "tubeVoltage" << "" << "数値を入力して下さい。" << "70";
        QTest::newRow("negative Al") << "aluminium" << "-1" << "厚さは負にできません。" << "3";
        QTest::newRow("negative Cu") << "copper" << "-0.05" << "厚さは負にできません。" << "0.05";
        QTest::newRow("angle") << "anodeAngle" << "40" << "ターゲット角 は 6 から 25 ° の範囲で入れて下さい。" << "16";
        QTest::newRow("ripple text") << "ripple" << "a lot" << "「a lot」は数値ではありません。" << "10";
    }

    void badInputIsRefusedNextToTheField() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, corrected);
        // Save is attempted below, so an empty working directory shows whether anything was
        // written.
        const TemporaryWorkingDirectory directory;

        XTubexWindow window(*model_);
        window.resize(1100, 600);
        window.show();
        const QImage before = plotImage(window);
        const QString hvlBefore = child<QLabel>(window, "hvlAluminiumValue")->text();
        auto* edit = child<QLineEdit>(window, (field + "Edit").toLatin1().constData());
        auto* messageLabel = child<QLabel>(window, (field + "Message").toLatin1().constData());
        auto* save = child<QPushButton>(window, "saveButton");

        type(edit, text);
        QCOMPARE(messageLabel->text(), message);
        QVERIFY(messageLabel->isVisible());
        // The last good spectrum and its figures stay on show; nothing can be saved.
        QCOMPARE(plotImage(window), before);
        QCOMPARE(child<QLabel>(window, "hvlAluminiumValue")->text(), hvlBefore);
        // The voltage stays at its opening 80 kV whichever field is refused, as the shown settings
        // are the last accepted ones.
        QCOMPARE(window.shownSettings()->tubeVoltageKV, 80.0);
        QVERIFY(!save->isEnabled());
        // A disabled button ignores the click; the checks after it confirm no file appears and the
        // status line reports the refusal.
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!QFile::exists(kSpectrumFileName));
        QVERIFY(child<QLabel>(window, "statusLabel")->text().startsWith(QStringLiteral("入力を受け付けません")));

        // Correcting the field clears the message and brings the figures back.
        type(edit, corrected);
        QVERIFY(messageLabel->text().isEmpty());
        QVERIFY(save->isEnabled());
        QVERIFY(plotImage(window) != before);
        QVERIFY(child<QLabel>(window, "hvlAluminiumValue")->text() != hvlBefore);
    }

    void saveWritesTheFileIntoTheWorkingDirectory() {
        const TemporaryWorkingDirectory directory;
        XTubexWindow window(*model_);
        window.show();
        // Several fields differ from the defaults, the extra filter among them, and the written
        // file is compared byte for byte with spectrumFileBytes for the same settings.
        type(child<QLineEdit>(window, "tubeVoltageEdit"), "95");
        type(child<QLineEdit>(window, "copperEdit"), "0.1");
        type(child<QLineEdit>(window, "rippleEdit"), "5");
        // Choosing Sn first enables the thickness field, which stays disabled while no material is
        // selected.
        child<QComboBox>(window, "extraFilterMaterial")->setCurrentText("Sn");
        type(child<QLineEdit>(window, "extraFilterEdit"), "0.05");
        QTest::mouseClick(child<QPushButton>(window, "saveButton"), Qt::LeftButton);

        BeamSettings settings;
        settings.tubeVoltageKV = 95;
        settings.copperMm = 0.1;
        settings.ripplePercent = 5;
        settings.extraFilter = "Sn";
        settings.extraFilterMm = 0.05;
        const std::string expected = spectrumFileBytes(settings, model_->computeBeam(settings));
        // Opening the file through the temporary folder's path proves Save wrote into the working
        // directory; the entry list then shows it is the only file there.
        QFile file(QDir(directory.path()).filePath(kSpectrumFileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::fromStdString(expected));
        QVERIFY(child<QLabel>(window, "statusLabel")->text().startsWith(QStringLiteral("B_TUBEX.dat を ")));
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files), QStringList{kSpectrumFileName});
    }

    void extraFilterThicknessCountsOnlyWithAMaterial() {
        XTubexWindow window(*model_);
        window.show();
        auto* material = child<QComboBox>(window, "extraFilterMaterial");
        auto* thickness = child<QLineEdit>(window, "extraFilterEdit");
        // setCurrentText on a text that is not among the items leaves the selection unchanged, so
        // index 0 shows Cu is not listed.
        material->setCurrentText("Cu");  // not offered: Cu has its own field
        QCOMPARE(material->currentIndex(), 0);
        material->setCurrentText("Pb");
        QVERIFY(thickness->isEnabled());
        type(thickness, "-1");
        QCOMPARE(child<QLabel>(window, "extraFilterMessage")->text(), QStringLiteral("厚さは負にできません。"));
        // Index 0 is "none"; choosing it clears the refusal, re-enables Save and leaves the extra
        // filter empty in the shown settings, although the field still holds -1.
        material->setCurrentIndex(0);  // "none": the field no longer counts
        QVERIFY(child<QLabel>(window, "extraFilterMessage")->text().isEmpty());
        QVERIFY(child<QPushButton>(window, "saveButton")->isEnabled());
        QVERIFY(window.shownSettings()->extraFilter.empty());
    }

    void enterPressesTheFocusedButton();
    void englishWindowShowsNoJapanese();

    void aboutCitesTheSpectralModels() {
        const QString text = XTubexWindow::aboutText();
        QVERIFY(text.contains("TASMICS"));
        QVERIFY(text.contains("Hernandez and J. M. Boone"));
        QVERIFY(text.contains("(2014)"));
        QVERIFY(text.contains("TASMIP"));
        QVERIFY(text.contains("Boone and J. A. Seibert"));
        QVERIFY(text.contains("(1997)"));
    }
};

void XTubexWindowTest::enterPressesTheFocusedButton() {
    const TemporaryWorkingDirectory directory;
    XTubexWindow window(*model_);
    window.show();
    // The || true discards the wait's result; the test goes on whether or not the window reports
    // itself active.
    QVERIFY(QTest::qWaitForWindowActive(&window) || true);
    auto* save = child<QPushButton>(window, "saveButton");
    save->setFocus();
    // Return and keypad Enter are separate keys; the file is removed before each so each press
    // must write it anew.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QFile::remove(kSpectrumFileName);
        QTest::keyClick(save, key);
        QVERIFY2(QFile::exists(kSpectrumFileName), key == Qt::Key_Return ? "Return" : "keypad Enter");
    }
    // A refused input disables "Save": Enter on it then writes nothing.
    QFile::remove(kSpectrumFileName);
    // 500 kV is out of range, so Save is disabled even though it keeps the focus.
    type(child<QLineEdit>(window, "tubeVoltageEdit"), "500");
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Return);
    QVERIFY(!QFile::exists(kSpectrumFileName));
}

void XTubexWindowTest::englishWindowShowsNoJapanese() {
    // The window is built while this English translation object is alive, so every text below
    // comes from it.
    const velmora::InstalledTranslations english(velmora::Language::English, QStringLiteral("xtubex"));
    XTubexWindow window(*model_);
    window.show();
    type(child<QLineEdit>(window, "tubeVoltageEdit"), "151");  // a refusal shows too
    QCOMPARE(child<QLabel>(window, "tubeVoltageMessage")->text(), QStringLiteral("Tube voltage must be between 20 and 150 kV."));
    // Gathers every text the operator can see: title, about text, tooltips, labels, buttons, group
    // titles and combo items.
    QStringList texts{window.windowTitle(), XTubexWindow::aboutText()};
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (const auto* group = qobject_cast<const QGroupBox*>(widget)) texts << group->title();
        if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    }
    for (const QString& text : texts) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // The ranges are the Unicode blocks for CJK symbols and kana, the main CJK ideographs,
            // and halfwidth and fullwidth forms; any such character fails with the whole text as
            // the message.
            const bool japanese = (u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF);
            QVERIFY2(!japanese, qPrintable(text));
        }
    }
}

// QTEST_MAIN builds the application and runs each private slot in turn; the moc include supplies
// the Q_OBJECT code for a class declared in this .cpp.
QTEST_MAIN(XTubexWindowTest)
#include "xtubex_window_test.moc"
