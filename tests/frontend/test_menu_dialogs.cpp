// The geometry dialog, the incidence-angle calculator and the launch dialog,
// driven through their controls as the operator does.
#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QFile>
#include <QLabel>

#include <cmath>

#include "formats/shift_jis.h"
#include "frontend/form2.h"
#include "frontend/form3.h"
#include "frontend/form4.h"
#include "frontend/form5.h"
#include "frontend/module1.h"
#include "menu_test_support.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// The main menu brought to its last state: spectrum started, geometry confirmed.
void bringToGeometrySet(Study& study, const QString& angle) {
    // The helper types only the angle, so the other four geometry fields keep their presets, which
    // are 100, 55, 20 and 1.5 according to the next test.
    study.application->start();
    Form2& menu = study.application->form2();
    click(menu, "Command1");
    click(menu, "Command2");
    Form3& geometry = study.application->form3();
    textBox(geometry, "Text3")->setText(angle);
    click(geometry, "Command1");
}

// An unreadable or missing file yields an empty array, so comparing it with the expected bytes
// fails as a mismatch rather than aborting the test.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The menu's Command3 stays disabled until a geometry is confirmed, so callers run
// bringToGeometrySet first.
Form5& openLaunchDialog(Study& study) {
    click(study.application->form2(), "Command3");
    return study.application->form5();
}

}  // namespace

// Each slot builds its own Study, so no state is carried between tests. Each _data slot supplies
// the rows for the slot of the same name without the suffix.
class DialogTest : public QObject {
    Q_OBJECT
private slots:
    // Geometry dialog
    void geometryOkWithPresetsWarnsBecauseTheAngleIsEmpty();
    void geometryOkStoresTheFiveValuesAndFocusesSimulation();
    void geometryFieldsFollowTheLenientNumberRule_data();
    void geometryFieldsFollowTheLenientNumberRule();
    void geometryCancelKeepsConfirmedValues();
    void geometryRefusesANumberBeyondDoubleRange();
    void geometryLayout();

    // Calculator
    void calculatorOpensEmptyFromGeometry();
    void calculatorAngles_data();
    void calculatorAngles();
    void calculatorEnterMovesTheFocus();
    void keyboardAlonePressesTheFocusedButtons_data();
    void keyboardAlonePressesTheFocusedButtons();
    void calculatorWithAnEmptyAngleWarnsAndChangesNothing();
    void calculatorExitHides();

    // Launch dialog
    void launchWithEmptyNameWarnsAndWritesNothing();
    void launchWritesTheSevenLinesAndStartsTheEngine();
    void launchRoundsAndWritesTheLenientPhotonCount_data();
    void launchRoundsAndWritesTheLenientPhotonCount();
    void launchTwiceStartsTwoEnginesAndReplacesTheFile();
    void launchCancelLeavesAnEarlierFileUntouched();
    void launchRefusesNamesThatWouldNotSurvive_data();
    void launchRefusesNamesThatWouldNotSurvive();
    void launchWritesAShiftJisName();
    void launchWhenTheFileCannotBeWrittenWarnsAndStartsNothing();
    void launchWhenTheEngineCannotStartWarnsAndStaysOpen();
    void launchRefusesWhatTheEngineWouldRefuse_data();
    void launchRefusesWhatTheEngineWouldRefuse();
    void launchPassesTheChosenEstimatorAndRemembersIt();
    void launchEstimateFollowsCountAndOptions();
    void engineOutcomeIsToldInABox_data();
    void engineOutcomeIsToldInABox();
};

// With only the presets filled in, the angle field is empty, so OK must warn, keep the dialog
// open, store nothing and leave the simulation button disabled.
void DialogTest::geometryOkWithPresetsWarnsBecauseTheAngleIsEmpty() {
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();
    click(menu, "Command1");
    click(menu, "Command2");
    Form3& geometry = study.application->form3();
    click(geometry, "Command1");
    QCOMPARE(study.warnings, QStringList{QStringLiteral("未入力のデータがあります")});
    QVERIFY(geometry.isVisible());
    // FID stays 0 although its field holds the preset 100, which shows that nothing is stored when
    // any field is missing.
    QCOMPARE(study.application->module1().fid, 0.0);
    QVERIFY(!button(menu, "Command3")->isEnabled());

    // Any one empty field is enough.
    textBox(geometry, "Text3")->setText(QStringLiteral("30"));
    // The angle is now filled and another field is emptied, so the missing-data check cannot
    // depend on the angle field alone.
    textBox(geometry, "Text5")->clear();
    click(geometry, "Command1");
    // The warnings list accumulates over the test, so a second warning makes two entries.
    QCOMPARE(study.warnings.size(), 2);
    QCOMPARE(study.application->module1().incidenceAngle, 0.0);
}

// The angle 30 plus the four presets must reach Module1 unchanged, and the focus must move to the
// menu's simulation button.
void DialogTest::geometryOkStoresTheFiveValuesAndFocusesSimulation() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    const Module1& module1 = study.application->module1();
    QCOMPARE(module1.incidenceAngle, 30.0);
    QCOMPARE(module1.fid, 100.0);
    QCOMPARE(module1.fsd, 55.0);
    QCOMPARE(module1.fieldSize, 20.0);
    QCOMPARE(module1.couchThickness, 1.5);
    Form2& menu = study.application->form2();
    QVERIFY(button(menu, "Command3")->isEnabled());
    QCOMPARE(menu.focusWidget(), button(menu, "Command3"));
    QVERIFY(!study.application->form3().isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), button(menu, "Command3"));
}

// Each row pairs text typed into the field-size box with the number that should be stored, and
// none of the rows may raise a warning.
void DialogTest::geometryFieldsFollowTheLenientNumberRule_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::newRow("letters only") << QStringLiteral("abc") << 0.0;
    // A single blank is not empty, so it passes the missing-data check, but it reads as 0.
    QTest::newRow("a blank passes the check") << QStringLiteral(" ") << 0.0;
    QTest::newRow("unit after the number") << QStringLiteral(" 35cm") << 35.0;
    // Blanks inside the number are skipped, so the text reads as -12.5e1 = -125, and parsing stops
    // at the x.
    QTest::newRow("sign, blanks and exponent") << QStringLiteral("- 1 2.5e1x") << -125.0;
}

void DialogTest::geometryFieldsFollowTheLenientNumberRule() {
    QFETCH(QString, typed);
    QFETCH(double, stored);
    Study study;
    study.application->start();
    click(study.application->form2(), "Command1");
    click(study.application->form2(), "Command2");
    Form3& geometry = study.application->form3();
    textBox(geometry, "Text3")->setText(QStringLiteral("30"));
    textBox(geometry, "Text4")->setText(typed);  // the field size: no range check either
    click(geometry, "Command1");
    // Even text with letters stores a number without any warning, because only empty fields or
    // overflow are refused.
    QVERIFY(study.warnings.isEmpty());
    QCOMPARE(study.application->module1().fieldSize, stored);
}

// Cancel and the title-bar close must both discard whatever was typed and keep the values
// confirmed earlier.
void DialogTest::geometryCancelKeepsConfirmedValues() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    click(study.application->form2(), "Command2");
    Form3& geometry = study.application->form3();
    // Every field is overwritten with 7, so any value that leaks through Cancel would show up as
    // 7.
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"})
        textBox(geometry, name)->setText(QStringLiteral("7"));
    click(geometry, "Command2");
    QVERIFY(!geometry.isVisible());
    QCOMPARE(study.application->module1().incidenceAngle, 30.0);
    QCOMPARE(study.application->module1().fsd, 55.0);

    // The title-bar close acts the same.
    click(study.application->form2(), "Command2");
    textBox(study.application->form3(), "Text3")->setText(QStringLiteral("7"));
    // close() stands in for the title-bar close button.
    study.application->form3().close();
    QCOMPARE(study.application->module1().incidenceAngle, 30.0);
}

// 1E999 is above the largest double (about 1.8E308). The whole OK is refused with an overflow
// warning, and even the valid angle 30 is not stored.
void DialogTest::geometryRefusesANumberBeyondDoubleRange() {
    Study study;
    study.application->start();
    click(study.application->form2(), "Command1");
    click(study.application->form2(), "Command2");
    Form3& geometry = study.application->form3();
    textBox(geometry, "Text3")->setText(QStringLiteral("30"));
    textBox(geometry, "Text1")->setText(QStringLiteral("1E999"));
    click(geometry, "Command1");
    QCOMPARE(study.warnings, QStringList{QStringLiteral("数値が大きすぎます")});
    QCOMPARE(study.application->module1().incidenceAngle, 0.0);
    QVERIFY(!button(study.application->form2(), "Command3")->isEnabled());
}

// 8505 twips at 15 twips per pixel give the 567-pixel width.
void DialogTest::geometryLayout() {
    Study study;
    Form3& geometry = study.application->form3();
    QCOMPARE(geometry.windowTitle(), QStringLiteral("Geometry"));
    // The original 8505 x 10755 twips, and the computed values below them.
    QCOMPARE(geometry.size(), QSize(567, 789));
    QCOMPARE(textBox(geometry, "Text3")->geometry(), QRect(312, 448, 81, 30));
    QCOMPARE(textBox(geometry, "Text3")->alignment(), Qt::AlignCenter);
    QCOMPARE(button(geometry, "Command3")->text(), QStringLiteral("計算する"));
    QCOMPARE(control<QLabel>(geometry, "Label14")->text(), QStringLiteral("焦点 - 画像検出器距離（FID）＝"));
    QCOMPARE(control<QLabel>(geometry, "Label13")->text(), QStringLiteral("（最大30 cm）"));
    // Every caption ends before its text box begins.
    for (const char* name : {"Label1", "Label14", "Label12", "Label9", "Label5"})
        QVERIFY2(control<QLabel>(geometry, name)->geometry().right() < 312, name);
}

// The calculator is filled with 9s before it is opened, so the test proves that opening it from
// the geometry dialog clears all three fields.
void DialogTest::calculatorOpensEmptyFromGeometry() {
    Study study;
    study.application->start();
    Form4& calculator = study.application->form4();
    for (const char* name : {"Text1", "Text2", "Text3"}) textBox(calculator, name)->setText(QStringLiteral("9"));

    click(study.application->form2(), "Command1");
    click(study.application->form2(), "Command2");
    click(study.application->form3(), "Command3");
    QVERIFY(calculator.isVisible());
    // The geometry dialog stays visible behind the calculator, because the result is written back
    // into its angle field.
    QVERIFY(study.application->form3().isVisible());
    QCOMPARE(calculator.windowTitle(), QStringLiteral("入射角度計算"));
    for (const char* name : {"Text1", "Text2", "Text3"}) QVERIFY(textBox(calculator, name)->text().isEmpty());
}

// The expected values fit θ = arctan(√(1−c²)/c) with c = cos α · cos β. For example, 30/30 gives c
// = 0.75, √0.4375/0.75 ≈ 0.882, and the arctan of that is 41.4°.
void DialogTest::calculatorAngles_data() {
    QTest::addColumn<QString>("raoLao");
    QTest::addColumn<QString>("cranioCaudal");
    QTest::addColumn<QString>("theta");
    QTest::newRow("0/0") << "0" << "0" << "0.0";
    QTest::newRow("30/0") << "30" << "0" << "30.0";
    QTest::newRow("0/30") << "0" << "30" << "30.0";
    QTest::newRow("30/30") << "30" << "30" << "41.4";
    // cos 30° · cos 20° ≈ 0.866 · 0.940 = 0.814, whose angle is 35.5°.
    QTest::newRow("30/20") << "30" << "20" << "35.5";
    QTest::newRow("-30/20, sign does not matter") << "-30" << "20" << "35.5";
    QTest::newRow("45/45") << "45" << "45" << "60.0";
    // cos 60° · cos(−25°) ≈ 0.5 · 0.906 = 0.453, which gives 63.1°. A negative angle counts the
    // same as a positive one because cosine is even.
    QTest::newRow("60/-25") << "60" << "-25" << "63.1";
    // cos 90° in double precision is about 6e-17 rather than 0. The ratio is therefore huge and
    // positive, and the arctan rounds to 90.0.
    QTest::newRow("90/0, cosine small but positive") << "90" << "0" << "90.0";
    // Here c = −0.5, so arctan(0.866 / −0.5) = arctan(−1.732) = −60°, the principal value, rather
    // than 120°.
    QTest::newRow("120/0, principal value") << "120" << "0" << "-60.0";
    // "abc" reads as 0 and "30deg" as 30, so this row matches the 0/30 row.
    QTest::newRow("lenient: text counts as 0") << "abc" << "30deg" << "30.0";
}

void DialogTest::calculatorAngles() {
    QFETCH(QString, raoLao);
    QFETCH(QString, cranioCaudal);
    QFETCH(QString, theta);
    Study study;
    study.application->start();
    click(study.application->form2(), "Command1");
    click(study.application->form2(), "Command2");
    click(study.application->form3(), "Command3");
    Form4& calculator = study.application->form4();
    textBox(calculator, "Text1")->setText(raoLao);
    textBox(calculator, "Text2")->setText(cranioCaudal);
    click(calculator, "Command1");
    QVERIFY(study.warnings.isEmpty());
    // The result appears in the calculator's own Text3 and in the geometry dialog's angle field,
    // both with one decimal.
    QCOMPARE(textBox(calculator, "Text3")->text(), theta);
    QCOMPARE(textBox(study.application->form3(), "Text3")->text(), theta);
    // After computing, the focus moves to Command2, so a further Enter leaves the calculator; the
    // keyboard test below relies on this.
    QCOMPARE(calculator.focusWidget(), button(calculator, "Command2"));
    // Only the dialog's field is written; Module1 waits for the dialog's OK.
    QCOMPARE(study.application->module1().incidenceAngle, 0.0);
}

// Return and keypad Enter only move the focus, Text1 → Text2 → Command1. Reaching the OK button
// does not compute anything.
void DialogTest::calculatorEnterMovesTheFocus() {
    Study study;
    Form4& calculator = study.application->form4();
    calculator.show();
    QLineEdit* text1 = textBox(calculator, "Text1");
    text1->setFocus();
    QTest::keyClicks(text1, QStringLiteral("30"));
    QTest::keyClick(text1, Qt::Key_Return);
    QCOMPARE(calculator.focusWidget(), textBox(calculator, "Text2"));
    QTest::keyClicks(textBox(calculator, "Text2"), QStringLiteral("20"));
    QTest::keyClick(textBox(calculator, "Text2"), Qt::Key_Enter);
    QCOMPARE(calculator.focusWidget(), button(calculator, "Command1"));
    QCOMPARE(textBox(calculator, "Text3")->text(), QString());  // Enter does not compute
    // The key is sent straight to Text1, which no longer has the focus, to show that letters are
    // typed and not intercepted.
    QTest::keyClick(text1, Qt::Key_A);  // other keys are only typed
    QCOMPARE(text1->text(), QStringLiteral("30a"));
}

// Both Enter keys, the main one and the keypad one, must drive the whole chain without the mouse.
void DialogTest::keyboardAlonePressesTheFocusedButtons_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void DialogTest::keyboardAlonePressesTheFocusedButtons() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // Keys go to a window, which hands them to its focus, as the keyboard does.
    const auto type = [](QWindow* window, const char* text) {
        for (const char* character = text; *character != '\0'; ++character) QTest::keyClick(window, *character);
    };
    const auto enter = [&](QWindow* window) {
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();
    click(menu, "Command1");
    click(menu, "Command2");
    Form3& geometry = study.application->form3();
    click(geometry, "Command3");

    // The calculator: α ⏎ β ⏎, then ⏎ on "O K" and ⏎ on "Exit".
    Form4& calculator = study.application->form4();
    QWindow* calculatorKeys = calculator.windowHandle();
    // A window handle exists only once the calculator is shown, which clicking the geometry
    // dialog's Command3 has just done.
    QVERIFY(calculatorKeys != nullptr);
    type(calculatorKeys, "30");
    enter(calculatorKeys);
    type(calculatorKeys, "20");
    enter(calculatorKeys);
    // Two Enters have only moved the focus to the OK button, so nothing has been computed yet.
    QCOMPARE(textBox(calculator, "Text3")->text(), QString());
    // This Enter falls on the focused OK button and computes 30/20, which is 35.5 according to the
    // calculator data rows.
    enter(calculatorKeys);
    QCOMPARE(textBox(calculator, "Text3")->text(), QStringLiteral("35.5"));
    QCOMPARE(textBox(geometry, "Text3")->text(), QStringLiteral("35.5"));
    enter(calculatorKeys);
    QVERIFY(!calculator.isVisible());

    // The geometry OK hands the focus to the main menu's simulation button.
    click(geometry, "Command1");
    QCOMPARE(study.application->module1().incidenceAngle, 35.5);
    QVERIFY(!study.application->form5().isVisible());
    enter(menu.windowHandle());
    QVERIFY(study.application->form5().isVisible());
    QVERIFY(study.warnings.isEmpty());
}

// The calculator is shown directly with only Text1 filled. The refusal must come before any write,
// so both earlier result fields keep their values.
void DialogTest::calculatorWithAnEmptyAngleWarnsAndChangesNothing() {
    Study study;
    Form3& geometry = study.application->form3();
    textBox(geometry, "Text3")->setText(QStringLiteral("12.0"));
    Form4& calculator = study.application->form4();
    calculator.show();
    textBox(calculator, "Text3")->setText(QStringLiteral("41.4"));
    textBox(calculator, "Text1")->setText(QStringLiteral("30"));
    click(calculator, "Command1");
    QCOMPARE(study.warnings, QStringList{QStringLiteral("傾斜角度を入力して下さい")});
    QCOMPARE(textBox(calculator, "Text3")->text(), QStringLiteral("41.4"));
    QCOMPARE(textBox(geometry, "Text3")->text(), QStringLiteral("12.0"));
}

void DialogTest::calculatorExitHides() {
    Study study;
    Form4& calculator = study.application->form4();
    calculator.show();
    click(calculator, "Command2");
    QVERIFY(!calculator.isVisible());
    // Exit only hides the calculator: form4() still returns the same object afterwards.
    QCOMPARE(&study.application->form4(), &calculator);
}

// An empty result name is refused before anything is written or launched, and the dialog stays
// open for correction.
void DialogTest::launchWithEmptyNameWarnsAndWritesNothing() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    click(launch, "Command1");
    QCOMPARE(study.warnings, QStringList{QStringLiteral("計算結果保存ファイル名を入力して下さい")});
    QVERIFY(!QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
    QVERIFY(study.launcher.engineStartDirectories.isEmpty());
    QVERIFY(launch.isVisible());
}

void DialogTest::launchWritesTheSevenLinesAndStartsTheEngine() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    // The file is complete and closed when the engine is started.
    QByteArray seenByEngine;
    // The callback runs when the engine is started and reads the file at that moment. Matching
    // bytes prove the file was fully written and closed beforehand.
    study.launcher.onEngine = [&](const EngineLaunch& started) {
        seenByEngine = readFile(QDir(started.workingDirectory).filePath(QStringLiteral("Phantom.dat")));
    };
    textBox(launch, "Text1")->setText(QStringLiteral("abcd"));
    click(launch, "Command1");
    // The seven CRLF lines are the angle, the four geometry values, the preset photon count
    // 1.00E+09 and the result name with ".ddat" appended.
    const QByteArray expected = "30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+09\r\nabcd.ddat\r\n";
    QCOMPARE(readFile(study.path(QStringLiteral("Phantom.dat"))), expected);
    QCOMPARE(seenByEngine, expected);
    // The engine is started in the study folder, the same one that holds Phantom.dat.
    QCOMPARE(study.launcher.engineStartDirectories, QStringList{study.folder.path()});
    QVERIFY(!launch.isVisible());
    QVERIFY(study.warnings.isEmpty());
    QVERIFY(study.application->form2().isVisible());
}

void DialogTest::launchRoundsAndWritesTheLenientPhotonCount_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("line6");
    // 1234567 is rounded to three significant digits, 1.23 × 10^6.
    QTest::newRow("three significant digits") << QStringLiteral("1234567") << QByteArray("1.23E+06");
    QTest::newRow("exponent form") << QStringLiteral("1.00E+04") << QByteArray("1.00E+04");
    // Only the leading number "2e4" is read and the word after it is ignored, giving 2.00E+04.
    QTest::newRow("leading number, rest ignored") << QStringLiteral("2e4 photons") << QByteArray("2.00E+04");
}

void DialogTest::launchRoundsAndWritesTheLenientPhotonCount() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, line6);
    Study study;
    // An angle of 5 is written as "05.0", so the angle line is padded to two integer digits.
    bringToGeometrySet(study, QStringLiteral("5"));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(QStringLiteral("run"));
    textBox(launch, "Text2")->setText(typed);
    click(launch, "Command1");
    QCOMPARE(readFile(study.path(QStringLiteral("Phantom.dat"))),
             "05.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n" + line6 + "\r\nrun.ddat\r\n");
    QCOMPARE(study.launcher.engineStartDirectories.size(), 1);
}

// Each launch rewrites Phantom.dat in full, so the name from the second launch replaces the first
// one.
void DialogTest::launchTwiceStartsTwoEnginesAndReplacesTheFile() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    for (const char* name : {"first", "second"}) {
        Form5& launch = openLaunchDialog(study);
        textBox(launch, "Text1")->setText(QString::fromLatin1(name));
        click(launch, "Command1");
    }
    QCOMPARE(study.launcher.engineStartDirectories.size(), 2);
    QVERIFY(readFile(study.path(QStringLiteral("Phantom.dat"))).endsWith("\r\nsecond.ddat\r\n"));
}

void DialogTest::launchCancelLeavesAnEarlierFileUntouched() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(QStringLiteral("first"));
    click(launch, "Command1");
    const QByteArray written = readFile(study.path(QStringLiteral("Phantom.dat")));

    // Another geometry, then Cancel in the launch dialog.
    click(study.application->form2(), "Command2");
    // A new angle of 60 is confirmed. Cancel must still leave the file from the earlier launch
    // byte for byte, and start no second engine.
    textBox(study.application->form3(), "Text3")->setText(QStringLiteral("60"));
    click(study.application->form3(), "Command1");
    Form5& again = openLaunchDialog(study);
    textBox(again, "Text1")->setText(QStringLiteral("second"));
    click(again, "Command2");
    QCOMPARE(readFile(study.path(QStringLiteral("Phantom.dat"))), written);
    QCOMPARE(study.launcher.engineStartDirectories.size(), 1);
}

// The limit counts Shift_JIS bytes of the name plus the five bytes of ".ddat", up to 30 in all.
void DialogTest::launchRefusesNamesThatWouldNotSurvive_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");  // empty: accepted
    const QString tooLong = QStringLiteral("ファイル名が長すぎます（拡張子を含めて30バイトまで）");
    const QString separator = QStringLiteral("ファイル名に区切り記号（/ や \\）は使えません");
    const QString unusable = QStringLiteral("ファイル名に使えない文字が含まれています");
    // 25 one-byte characters plus 5 make 30 bytes, exactly at the limit.
    QTest::newRow("25 ASCII characters: 30 bytes") << QString(25, QLatin1Char('a')) << QString();
    QTest::newRow("26 ASCII characters: 31 bytes") << QString(26, QLatin1Char('a')) << tooLong;
    // Each of these characters takes two bytes: 12 · 2 + 5 = 29, and the 13-character row makes
    // 31.
    QTest::newRow("12 kanji: 29 bytes") << QString(12, QChar(0x7DDA)) << QString();
    QTest::newRow("13 kanji: 31 bytes") << QString(13, QChar(0x7DDA)) << tooLong;
    // Half-width kana take one byte each in Shift_JIS, so 25 of them plus 5 stay at 30.
    QTest::newRow("half-width kana count one byte") << QString(25, QChar(0xFF71)) << QString();
    // Leading, inner and trailing blanks are not trimmed and do not cause a refusal.
    QTest::newRow("blanks are kept") << QStringLiteral(" a b ") << QString();
    QTest::newRow("slash") << QStringLiteral("runs/a") << separator;
    QTest::newRow("backslash") << QStringLiteral("runs\\a") << separator;
    QTest::newRow("tab") << QStringLiteral("a\tb") << unusable;
    QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("a") << unusable;
    QTest::newRow("no Shift_JIS form") << QStringLiteral("a\u00E9") << unusable;
}

// An accepted name writes the file and starts one engine. A refused one gives exactly the expected
// warning, writes nothing, starts nothing and keeps the dialog open.
void DialogTest::launchRefusesNamesThatWouldNotSurvive() {
    QFETCH(QString, name);
    QFETCH(QString, warning);
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(name);
    click(launch, "Command1");
    if (warning.isEmpty()) {
        QVERIFY2(study.warnings.isEmpty(), qPrintable(study.warnings.join(QLatin1Char('|'))));
        QCOMPARE(study.launcher.engineStartDirectories.size(), 1);
        QVERIFY(QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
    } else {
        QCOMPARE(study.warnings, QStringList{warning});
        QVERIFY(study.launcher.engineStartDirectories.isEmpty());
        QVERIFY(!QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
        QVERIFY(launch.isVisible());
    }
}

void DialogTest::launchWritesAShiftJisName() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(QStringLiteral("線量"));
    click(launch, "Command1");
    // 線 is 0x90 0xFC and 量 is 0x97 0xCA in Shift_JIS.
    QVERIFY(readFile(study.path(QStringLiteral("Phantom.dat"))).endsWith("1.00E+09\r\n\x90\xFC\x97\xCA.ddat\r\n"));
}

void DialogTest::launchWhenTheFileCannotBeWrittenWarnsAndStartsNothing() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    // A folder where "Phantom.dat" should be: it is not replaced.
    QVERIFY(QDir(study.folder.path()).mkdir(QStringLiteral("Phantom.dat")));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(QStringLiteral("run"));
    click(launch, "Command1");
    QCOMPARE(study.warnings.size(), 1);
    // The warning starts with a fixed first line, followed by the reason on the next line.
    QVERIFY(study.warnings[0].startsWith(QStringLiteral("Phantom.dat を書き込めませんでした。\n")));
    // The reason in the window's language.
    QVERIFY2(study.warnings[0].contains(QStringLiteral("通常のファイルではなく、フォルダーです。置き換えません")),
             qPrintable(study.warnings[0]));
    QVERIFY(study.launcher.engineStartDirectories.isEmpty());
    QVERIFY(launch.isVisible());
}

void DialogTest::launchWhenTheEngineCannotStartWarnsAndStaysOpen() {
    Study study;
    // The engine result is set before the launch, so the launcher reports this failure text
    // instead of starting anything.
    study.launcher.engineResult = LaunchResult::failure(QStringLiteral("no terminal"));
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(QStringLiteral("run"));
    click(launch, "Command1");
    // The warning joins a fixed first line with the launcher's own reason, separated by a newline.
    QCOMPARE(study.warnings, QStringList{QStringLiteral("velmc を起動できませんでした。\nno terminal")});
    QVERIFY(launch.isVisible());
}

// Each row checks, before the file is written, a condition under which the engine would do no
// work. Only a fragment of each warning is compared.
void DialogTest::launchRefusesWhatTheEngineWouldRefuse_data() {
    QTest::addColumn<bool>("spectrumThere");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");  // a part of it; empty: the engine is started
    // The fixture spectrum has weights 0.3, 0.5 and 0.2: a count of 1 gives
    // every bin less than one history, a count of 3 gives the middle one one.
    const QString noHistory = QStringLiteral("1 個のヒストリーも計算されません");
    QTest::newRow("no spectrum") << false << QStringLiteral("1000000") << QStringLiteral("作業フォルダーに B_TUBEX.dat（X 線スペクトル）がありません");
    // Comma-separated digits are refused with their own warning rather than being read leniently.
    QTest::newRow("thousands separators") << true << QStringLiteral("1,000,000") << QStringLiteral("数字の区切りのコンマは使えません");
    // An empty field or plain text reads as a photon count of 0, which gives no histories at all.
    QTest::newRow("empty") << true << QString() << noHistory;
    QTest::newRow("not a number") << true << QStringLiteral("many") << noHistory;
    QTest::newRow("one photon") << true << QStringLiteral("1") << noHistory;
    // 3 · 0.3 = 0.9, 3 · 0.5 = 1.5 and 3 · 0.2 = 0.6, so only the middle bin reaches one history.
    QTest::newRow("three photons run one history") << true << QStringLiteral("3") << QString();
}

void DialogTest::launchRefusesWhatTheEngineWouldRefuse() {
    QFETCH(bool, spectrumThere);
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    // The spectrum file is removed before the dialog opens, so the check must look at the folder
    // when the operator launches.
    if (!spectrumThere) QVERIFY(QFile::remove(study.path(QStringLiteral("B_TUBEX.dat"))));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(QStringLiteral("run"));
    textBox(launch, "Text2")->setText(typed);
    click(launch, "Command1");
    if (warning.isEmpty()) {
        QVERIFY2(study.warnings.isEmpty(), qPrintable(study.warnings.join(QLatin1Char('|'))));
        QCOMPARE(study.launcher.engineStartDirectories.size(), 1);
        return;
    }
    QCOMPARE(study.warnings.size(), 1);
    QVERIFY2(study.warnings[0].contains(warning), qPrintable(study.warnings[0]));
    QVERIFY(study.launcher.engineStartDirectories.isEmpty());
    // No Phantom.dat may exist, so these checks run before the file is written.
    QVERIFY(!QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
    QVERIFY(launch.isVisible());
}

void DialogTest::launchPassesTheChosenEstimatorAndRemembersIt() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    // A fresh installation starts the reference run, without options.
    auto* reference = control<QRadioButton>(launch, "ReferenceRun");
    auto* trackLength = control<QRadioButton>(launch, "TrackLengthRun");
    auto* threads = control<QSpinBox>(launch, "Threads");
    QVERIFY(reference->isChecked());
    // The thread count applies only to the track-length run, so it is disabled while the reference
    // run is chosen.
    QVERIFY(!threads->isEnabled());
    textBox(launch, "Text1")->setText(QStringLiteral("first"));
    click(launch, "Command1");
    QCOMPARE(study.launcher.engineLaunches.back().arguments, QStringList{});

    Form5& again = openLaunchDialog(study);
    // The click lands 8 pixels from the left, on the button's indicator, as the operator would
    // click it, rather than setting the state directly.
    QTest::mouseClick(trackLength, Qt::LeftButton, {}, QPoint(8, trackLength->height() / 2));
    QVERIFY(trackLength->isChecked());
    QVERIFY(threads->isEnabled());
    threads->setValue(2);
    textBox(again, "Text1")->setText(QStringLiteral("second"));
    click(again, "Command1");
    QCOMPARE(study.launcher.engineLaunches.back().arguments,
             (QStringList{QStringLiteral("--estimator"), QStringLiteral("track-length"), QStringLiteral("--threads"),
                          QStringLiteral("2")}));
    // A status directory is recorded for this track-length launch.
    QVERIFY(!study.launcher.engineLaunches.back().statusDirectory.isEmpty());

    // The next session opens with the same choice.
    auto next = study.makeApplication(study.folder.path());
    // The confirmed geometry is copied across so that the new application's launch dialog starts
    // from the same values.
    next->module1() = study.application->module1();
    Form5& nextLaunch = next->form5();
    QVERIFY(control<QRadioButton>(nextLaunch, "TrackLengthRun")->isChecked());
    QCOMPARE(control<QSpinBox>(nextLaunch, "Threads")->value(), 2);
}

void DialogTest::launchEstimateFollowsCountAndOptions() {
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    // The relative error in the estimate's text, in per cent.
    const auto percent = [&launch] {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("約 ([0-9.]+) %")).match(launch.estimateText());
        return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    };
    // The presets' 10^9 photons in the reference run take minutes.
    QVERIFY2(launch.estimateText().contains(QStringLiteral("分")), qPrintable(launch.estimateText()));
    const double atPreset = percent();
    // A hundred times fewer photons: ten times the relative error (the texts
    // are rounded to a tenth of a per cent, 1.6 % at the presets).
    textBox(launch, "Text2")->setText(QStringLiteral("1.00E+07"));
    // The relative error scales as 1/√N, and √100 = 10. The 0.5 tolerance absorbs the rounding to
    // a tenth, for example 1.6 % against about 16 %.
    QVERIFY2(std::abs(percent() / atPreset - 10) < 0.5, qPrintable(launch.estimateText()));
    const double reference = percent();
    control<QRadioButton>(launch, "TrackLengthRun")->setChecked(true);
    // The track-length estimate must show an error under a fifth of the reference run's error for
    // the same count.
    QVERIFY2(percent() > 0 && percent() < reference / 5, qPrintable(launch.estimateText()));
    // A count with commas gets no percentage at all, only the fixed no-history text.
    textBox(launch, "Text2")->setText(QStringLiteral("1,000"));
    QCOMPARE(launch.estimateText(), QStringLiteral("この光子数ではヒストリーが計算されません。"));
}

// Each row gives the engine's status and console output, whether the result is a warning or a
// notice, and fragments the box must contain.
void DialogTest::engineOutcomeIsToldInABox_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("console");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QStringList>("shown");
    // Exit status 1 is a refusal. The box shows the status, the engine's message and a line saying
    // the console stays open until Enter.
    QTest::newRow("refused before the run")
        << QByteArray("1") << QByteArray("velmc: \"Phantom.dat\", line 2, FID: must be positive\n") << true
        << QStringList{QStringLiteral("終了状態 1"), QStringLiteral("velmc: \"Phantom.dat\", line 2, FID: must be positive"),
                       QStringLiteral("Enter キーを押すまで開いています")};
    // The run starts at 23:59:50 and finishes at 0:01:05. That is 10 s up to midnight plus 65 s,
    // 75 s in all, which the box gives as 1 min 15 s.
    QTest::newRow("finished")
        << QByteArray("0")
        << QByteArray(" Start time =23:59:50\n * 2 / 3\n Start time =23:59:50\n\n Finish time = 0: 1: 5\n") << false
        << QStringList{QStringLiteral("結果ファイル: run.ddat"), QStringLiteral("計算時間: 1 分 15 秒")};
    // An interruption produces a warning that names Ctrl+C and says that run.ddat was not written.
    QTest::newRow("interrupted") << QByteArray("interrupted") << QByteArray(" Start time =12: 0: 0\n") << true
                                 << QStringList{QStringLiteral("Ctrl+C"), QStringLiteral("run.ddat は書かれていません")};
}

void DialogTest::engineOutcomeIsToldInABox() {
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, console);
    QFETCH(bool, warned);
    QFETCH(QStringList, shown);
    Study study;
    bringToGeometrySet(study, QStringLiteral("30"));
    Form5& launch = openLaunchDialog(study);
    textBox(launch, "Text1")->setText(QStringLiteral("run"));
    click(launch, "Command1");
    // Right after the launch the application follows exactly one engine.
    QCOMPARE(study.application->enginesFollowed(), 1);
    // writeEngineEnd writes the status and console output this launch records, standing in for the
    // engine's own ending.
    writeEngineEnd(study.launcher.engineLaunches.back(), status, console);
    // The application notices the end asynchronously, so the test polls for up to 5000 ms until it
    // stops following the engine.
    QTRY_COMPARE_WITH_TIMEOUT(study.application->enginesFollowed(), 0, 5000);
    // The expected box list is chosen by the row, and the other list must stay empty, so each
    // outcome produces exactly one box of the right kind.
    const QStringList& boxes = warned ? study.warnings : study.notices;
    QCOMPARE(boxes.size(), 1);
    QCOMPARE((warned ? study.notices : study.warnings).size(), 0);
    for (const QString& part : shown) QVERIFY2(boxes[0].contains(part), qPrintable(boxes[0]));
}

// QTEST_MAIN creates the QApplication the dialogs need and runs every slot. The moc include is
// required because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(DialogTest)
#include "test_menu_dialogs.moc"
