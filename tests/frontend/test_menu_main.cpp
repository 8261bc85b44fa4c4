// The main menu and the application shell: button states through a study,
// presets on each opening, the hand-over to the result viewer, the exit
// clean-up, and windows that exist once and are re-created after a close.
#include <QApplication>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "frontend/form1.h"
#include "frontend/form2.h"
#include "frontend/form3.h"
#include "frontend/form4.h"
#include "frontend/form5.h"
#include "frontend/module1.h"
#include "frontend/controls.h"
#include "frontend/ui_common.h"
#include "menu_test_support.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// One flag for each menu button: Command1, 2, 3, 4 and 6, in the order statesOf reads them.
struct ButtonStates {
    bool spectrum, geometry, simulation, results, end;
};

ButtonStates statesOf(Form2& menu) {
    return {button(menu, "Command1")->isEnabled(), button(menu, "Command2")->isEnabled(),
            button(menu, "Command3")->isEnabled(), button(menu, "Command4")->isEnabled(),
            button(menu, "Command6")->isEnabled()};
}

// The QFile destructor closes the file when the helper returns. A failed QVERIFY returns from this
// helper only, not from the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sets only the angle, leaving the other fields at their presets, and presses OK on the geometry
// window, whether or not that window is visible.
void confirmGeometry(Study& study, const QString& angle) {
    Form3& geometry = study.application->form3();
    textBox(geometry, "Text3")->setText(angle);
    click(geometry, "Command1");
}

}  // namespace

class MainMenuTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithItsCaptionsAndStartState();
    void buttonStatesGrowThroughTheThreeStates();
    void spectrumToolThatCannotStartGoesOnWithASpectrumInTheFolder();
    void spectrumToolStartedOnceEnablesGeometryForGood();
    void geometryDialogShowsPresetsEachTime();
    void launchDialogShowsPresetsEachTime();
    void resultsButtonHandsOverToTheViewerAndBack();
    void endDeletesHandOverFilesAndKeepsResults();
    void endWithoutHandOverFilesShowsNothing();
    void closingTheMainMenuCleansUpLikeEnd();
    void endKeepsASpectrumThisSessionDidNotWrite_data();
    void endKeepsASpectrumThisSessionDidNotWrite();
    void windowsExistOnceAndAreRecreatedAfterAClose();
    void warningBoxHasExclamationIconAndCaption();
    void buttonsArePressedByEnterOnceEachPress();
    void everyWindowsButtonsTakeEnterAndShowTheirColourFlat();
};

void MainMenuTest::opensWithItsCaptionsAndStartState() {
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();
    QVERIFY(menu.isVisible());
    QCOMPARE(menu.windowTitle(), QStringLiteral("Velmora"));
    // The exact window size and the button geometry below pin the menu's layout.
    QCOMPARE(menu.size(), QSize(676, 503));
    QCOMPARE(button(menu, "Command1")->text(), QStringLiteral("入射Ｘ線スペクトルの設定"));
    QCOMPARE(button(menu, "Command2")->text(), QStringLiteral("入射角度、照射野サイズの設定"));
    QCOMPARE(button(menu, "Command3")->text(), QStringLiteral("モンテカルロシミュレーション"));
    QCOMPARE(button(menu, "Command4")->text(), QStringLiteral("シミュレーション結果表示"));
    QCOMPARE(button(menu, "Command6")->text(), QStringLiteral("終\u3000了"));
    QCOMPARE(button(menu, "Command3")->geometry(), QRect(16, 272, 265, 33));
    auto* title = control<QLabel>(menu, "Label3");
    auto* shadow = control<QLabel>(menu, "Label2");
    QCOMPARE(title->text(), QStringLiteral("Velmora"));
    // The yellow shadow label sits 2 px right of and 1 px below the red title.
    QCOMPARE(shadow->pos() - title->pos(), QPoint(2, 1));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(shadow->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QVERIFY(title->font().italic());
    QCOMPARE(control<QWidget>(menu, "Picture2")->geometry(), QRect(320, 16, 329, 433));

    const ButtonStates start = statesOf(menu);
    // Start state: spectrum, results and end are enabled; geometry and simulation are not.
    QVERIFY(start.spectrum && !start.geometry && !start.simulation && start.results && start.end);
}

void MainMenuTest::buttonStatesGrowThroughTheThreeStates() {
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();

    click(menu, "Command2");  // disabled: nothing opens
    QVERIFY(!study.application->form3().isVisible());

    click(menu, "Command1");
    // The tool is started once, with the study folder as its directory.
    QCOMPARE(study.launcher.spectrumStartDirectories, QStringList{study.folder.path()});
    ButtonStates state = statesOf(menu);
    QVERIFY(state.spectrum && state.geometry && !state.simulation && state.results && state.end);

    click(menu, "Command1");  // a second press starts the tool again
    QCOMPARE(study.launcher.spectrumStartDirectories.size(), 2);

    click(menu, "Command2");
    QVERIFY(study.application->form3().isVisible());
    confirmGeometry(study, QStringLiteral("30"));
    QVERIFY(study.warnings.isEmpty());
    QVERIFY(!study.application->form3().isVisible());
    state = statesOf(menu);
    QVERIFY(state.spectrum && state.geometry && state.simulation && state.results && state.end);
    // After the geometry OK, the focus moves to the simulation button, the next step.
    QCOMPARE(menu.focusWidget(), button(menu, "Command3"));

    click(menu, "Command3");
    QVERIFY(study.application->form5().isVisible());
    // Opening the launch window does not end the program.
    QCOMPARE(study.programEnds, 0);
}

void MainMenuTest::spectrumToolThatCannotStartGoesOnWithASpectrumInTheFolder() {
    Study study;
    // The launcher fails from the first press onward.
    study.launcher.spectrumResult = LaunchResult::failure(QStringLiteral("No such file or directory"));
    study.application->start();
    Form2& menu = study.application->form2();

    // Nothing in the folder: the warning says what would let the study go on.
    click(menu, "Command1");
    QCOMPARE(study.warnings.size(), 1);
    // The warning starts with a line saying the tool could not be started. It then notes that the
    // folder has no spectrum, and ends with the launcher's own reason.
    QVERIFY2(study.warnings[0].startsWith(QStringLiteral("X-TUBEX を起動できませんでした。\n")), qPrintable(study.warnings[0]));
    QVERIFY(study.warnings[0].contains(QStringLiteral("作業フォルダーに B_TUBEX.dat がありません。")));
    QVERIFY(study.warnings[0].contains(QStringLiteral("No such file or directory")));
    // With the start failed and no spectrum in the folder, geometry stays disabled.
    QVERIFY(!button(menu, "Command2")->isEnabled());

    // A spectrum made elsewhere and put into the folder: the study goes on with it.
    writeFile(study.path(QStringLiteral("B_TUBEX.dat")), "spectrum\r\n");
    click(menu, "Command1");
    // The start still fails, so a second warning appears. Its text changes to say the study can go
    // on with the spectrum already in the folder.
    QCOMPARE(study.warnings.size(), 2);
    QVERIFY2(study.warnings[1].contains(QStringLiteral("作業フォルダーにある B_TUBEX.dat のスペクトルで次の手順に進めます。")),
             qPrintable(study.warnings[1]));
    QVERIFY(button(menu, "Command2")->isEnabled());
    // The tool is tried on both presses, even though a spectrum is already present.
    QCOMPARE(study.launcher.spectrumStartDirectories.size(), 2);
}

void MainMenuTest::spectrumToolStartedOnceEnablesGeometryForGood() {
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();
    click(menu, "Command1");
    QVERIFY(button(menu, "Command2")->isEnabled());
    // Once the tool has started, a later failure still warns but does not disable geometry again.
    study.launcher.spectrumResult = LaunchResult::failure(QStringLiteral("busy"));
    click(menu, "Command1");
    QCOMPARE(study.warnings.size(), 1);
    QVERIFY(button(menu, "Command2")->isEnabled());
}

void MainMenuTest::geometryDialogShowsPresetsEachTime() {
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();
    click(menu, "Command1");
    // Two openings. The values typed in the first do not show in the second; the presets are
    // filled in again each time.
    for (int opening = 0; opening < 2; ++opening) {
        click(menu, "Command2");
        Form3& geometry = study.application->form3();
        QCOMPARE(textBox(geometry, "Text1")->text(), QStringLiteral("100"));
        QCOMPARE(textBox(geometry, "Text2")->text(), QStringLiteral("55"));
        // The incidence angle has no preset and opens empty.
        QCOMPARE(textBox(geometry, "Text3")->text(), QString());
        QCOMPARE(textBox(geometry, "Text4")->text(), QStringLiteral("20"));
        QCOMPARE(textBox(geometry, "Text5")->text(), QStringLiteral("1.5"));
        textBox(geometry, "Text1")->setText(QStringLiteral("120"));
        textBox(geometry, "Text3")->setText(QStringLiteral("12"));
        click(geometry, "Command1");
    }
    // The confirmed values stay in Module1 until the next OK.
    QCOMPARE(study.application->module1().fid, 120.0);
    QCOMPARE(study.application->module1().incidenceAngle, 12.0);
}

void MainMenuTest::launchDialogShowsPresetsEachTime() {
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();
    click(menu, "Command1");
    click(menu, "Command2");
    confirmGeometry(study, QStringLiteral("30"));
    // Each opening shows an empty name and the preset history count, even after different values
    // were typed and the window was cancelled.
    for (int opening = 0; opening < 2; ++opening) {
        click(menu, "Command3");
        Form5& launch = study.application->form5();
        QVERIFY(launch.isVisible());
        QCOMPARE(textBox(launch, "Text1")->text(), QString());
        QCOMPARE(textBox(launch, "Text2")->text(), QStringLiteral("1000000000"));
        textBox(launch, "Text1")->setText(QStringLiteral("run"));
        textBox(launch, "Text2")->setText(QStringLiteral("5"));
        // Command2 here hides the launch window without starting anything.
        click(launch, "Command2");
        QVERIFY(!launch.isVisible());
    }
    // Cancelling never writes the parameter file.
    QVERIFY(!QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
}

void MainMenuTest::resultsButtonHandsOverToTheViewerAndBack() {
    Study study;
    study.application->start();
    Form2& menu = study.application->form2();
    // Set to 1 beforehand so the check after the results press shows that the press clears it.
    study.application->module1().mapDrawn = 1;

    click(menu, "Command4");
    QVERIFY(study.application->form1().isVisible());
    QVERIFY(!menu.isVisible());
    QCOMPARE(study.application->module1().mapDrawn, 0);

    emit study.application->form1().returnToMainMenu();
    QVERIFY(menu.isVisible());

    // Closing the viewer by its title bar discards it and brings the menu back;
    // the next results press creates a fresh viewer.
    click(menu, "Command4");
    QPointer<Form1> viewer(&study.application->form1());
    QVERIFY(!menu.isVisible());
    viewer->close();
    // close only schedules the deletion. Delivering the deferred-delete events now carries it out,
    // so the QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(viewer.isNull());
    // The menu is shown again without any explicit step, as a result of the viewer's close.
    QVERIFY(menu.isVisible());
    click(menu, "Command4");
    QVERIFY(study.application->form1().isVisible());
    QCOMPARE(study.programEnds, 0);
}

void MainMenuTest::endDeletesHandOverFilesAndKeepsResults() {
    Study study;
    study.application->start();
    click(study.application->form2(), "Command1");  // X-TUBEX saves its spectrum
    QVERIFY(QFile::exists(study.path(QStringLiteral("B_TUBEX.dat"))));
    // Both hand-over files are now present, next to a result file that must survive.
    writeFile(study.path(QStringLiteral("Phantom.dat")), "30.0\r\n");
    writeFile(study.path(QStringLiteral("run.ddat")), "result\r\n");

    click(study.application->form2(), "Command6");
    QVERIFY(!QFile::exists(study.path(QStringLiteral("B_TUBEX.dat"))));
    QVERIFY(!QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
    QVERIFY(QFile::exists(study.path(QStringLiteral("run.ddat"))));
    QCOMPARE(study.programEnds, 1);
    // A clean-up that succeeds shows no message.
    QVERIFY(study.warnings.isEmpty());
}

void MainMenuTest::endWithoutHandOverFilesShowsNothing() {
    Study study;
    study.application->start();
    // One of the two present, the other missing: the missing one is no error.
    writeFile(study.path(QStringLiteral("Phantom.dat")), "30.0\r\n");
    click(study.application->form2(), "Command6");
    QVERIFY(!QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
    QCOMPARE(study.programEnds, 1);
    QVERIFY(study.warnings.isEmpty());
    // No modal box is left open after End.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void MainMenuTest::closingTheMainMenuCleansUpLikeEnd() {
    Study study;
    study.application->start();
    click(study.application->form2(), "Command1");
    // close returns true, so the menu accepts being closed and runs the same clean-up as End.
    QVERIFY(study.application->form2().close());
    QVERIFY(!QFile::exists(study.path(QStringLiteral("B_TUBEX.dat"))));
    QCOMPARE(study.programEnds, 1);
}

void MainMenuTest::endKeepsASpectrumThisSessionDidNotWrite_data() {
    QTest::addColumn<bool>("placedByHand");
    QTest::addColumn<bool>("toolStarted");
    QTest::addColumn<bool>("toolSaves");
    QTest::addColumn<bool>("kept");
    // The rows show that only a spectrum written by the tool in this session is deleted. A file
    // placed by hand survives when the tool is not started, or is closed without saving.
    QTest::newRow("placed by hand, X-TUBEX not started") << true << false << false << true;
    QTest::newRow("placed by hand, X-TUBEX closed without Save") << true << true << false << true;
    QTest::newRow("placed by hand, replaced by X-TUBEX") << true << true << true << false;
    QTest::newRow("written by X-TUBEX") << false << true << true << false;
}

void MainMenuTest::endKeepsASpectrumThisSessionDidNotWrite() {
    QFETCH(bool, placedByHand);
    QFETCH(bool, toolStarted);
    QFETCH(bool, toolSaves);
    QFETCH(bool, kept);
    Study study;
    const QString spectrum = study.path(QStringLiteral("B_TUBEX.dat"));
    if (placedByHand) writeFile(spectrum, "the user's own spectrum\r\n");
    study.launcher.onSpectrumTool = [&](const QString&) {
        // Only a tool that saves touches the file. Without a save, the callback leaves the folder
        // as it was.
        if (toolSaves) {
            // A save replaces the file by a new one, as X-TUBEX's atomic write does.
            QFile::remove(spectrum);
            writeFile(spectrum, "from X-TUBEX\r\n");
        }
    };
    study.application->start();
    // The tool is only started when toolStarted is true. toolSaves is never true without
    // toolStarted in the rows.
    if (toolStarted) click(study.application->form2(), "Command1");
    click(study.application->form2(), "Command6");
    QCOMPARE(QFile::exists(spectrum), kept);
    QCOMPARE(study.programEnds, 1);
}

void MainMenuTest::windowsExistOnceAndAreRecreatedAfterAClose() {
    Study study;
    study.application->start();
    Application& app = *study.application;
    // Repeated calls return the same object while the window lives.
    QCOMPARE(&app.form3(), &app.form3());
    QCOMPARE(&app.form4(), &app.form4());
    QCOMPARE(&app.form5(), &app.form5());

    // Hiding (OK, Cancel, Exit) keeps the window and what is typed in it.
    Form5& launch = app.form5();
    launch.show();
    textBox(launch, "Text1")->setText(QStringLiteral("kept"));
    // Command2 hides the window; it stays the same object, with what was typed in it.
    click(launch, "Command2");
    QCOMPARE(&app.form5(), &launch);
    QCOMPARE(textBox(app.form5(), "Text1")->text(), QStringLiteral("kept"));

    // The title-bar close acts as Cancel and discards the window.
    for (QWidget* window : std::initializer_list<QWidget*>{&app.form3(), &app.form4(), &app.form5()}) {
        window->show();
        QPointer<QWidget> closed(window);
        QVERIFY(window->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(closed.isNull());
    }
    // form5() now builds a new window, so the text typed earlier is gone.
    QVERIFY(textBox(app.form5(), "Text1")->text().isEmpty());
    QVERIFY(!app.form3().isVisible());
    QCOMPARE(study.programEnds, 0);
    // No OK was pressed in the geometry window, so the angle in Module1 stays at 0.
    QCOMPARE(app.module1().incidenceAngle, 0.0);
}

void MainMenuTest::warningBoxHasExclamationIconAndCaption() {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // showWarning blocks in the box's own event loop. This zero-delay timer runs inside that loop,
    // reads the box, and accepts it so that showWarning returns. A failed QVERIFY there leaves
    // only the lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->accept();
    });
    ui::showWarning(nullptr, QStringLiteral("未入力のデータがあります"));
    QCOMPARE(caption, QStringLiteral("Velmora"));
    QCOMPARE(text, QStringLiteral("未入力のデータがあります"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void MainMenuTest::buttonsArePressedByEnterOnceEachPress() {
    QWidget window;
    window.resize(200, 100);
    auto* button = ui::makeButton(&window, QStringLiteral("Command1"), QStringLiteral("O K"), 0, 0, 1455,
                                  615, ui::namedFont(QStringLiteral("Times New Roman"), 14.25),
                                  ui::kButtonYellow);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    button->setFocus();
    // The keys go to the window, which hands them to its focus.
    QWindow* keyboard = window.windowHandle();
    QTest::keyClick(keyboard, Qt::Key_Return);
    QCOMPARE(clicks, 1);
    QTest::keyClick(keyboard, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks, 2);
    // Space presses the button as well; a letter key does not.
    QTest::keyClick(keyboard, Qt::Key_Space);
    QCOMPARE(clicks, 3);
    QTest::keyClick(keyboard, Qt::Key_A);
    QCOMPARE(clicks, 3);
    // Enter held down repeats its key press; the button is pressed once.
    QTest::keyPress(keyboard, Qt::Key_Return);
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QApplication::sendEvent(button, &repeated);
    }
    QTest::keyRelease(keyboard, Qt::Key_Return);
    QCOMPARE(clicks, 4);
}

void MainMenuTest::everyWindowsButtonsTakeEnterAndShowTheirColourFlat() {
    Study study;
    Application& app = *study.application;
    // All five windows are built and shown without start(), so each is checked on its own.
    const QList<QWidget*> windows{&app.form1(), &app.form2(), &app.form3(), &app.form4(), &app.form5()};
    int flatButtons = 0;
    for (QWidget* window : windows) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
        QVERIFY(!buttons.isEmpty());
        for (QPushButton* pushButton : buttons) {
            const QString name = window->objectName() + u'.' + pushButton->objectName();
            auto* commandButton = qobject_cast<ui::CommandButton*>(pushButton);
            QVERIFY2(commandButton != nullptr, qPrintable(name + QStringLiteral(" does not take Enter")));
            // Buttons without a valid face colour are skipped and not counted.
            if (!commandButton->faceColour().isValid()) continue;
            ++flatButtons;
            // The face, seen inside the two-pixel edge, is the one colour all over:
            // the style's shading would run from top to bottom.
            QCOMPARE(commandButton->faceColour(), QColor(255, 255, 192));
            // The button is rendered on its own, so the pixels below are its face alone, with
            // nothing from the window behind it.
            const QImage face = commandButton->grab().toImage();
            // Points 3 px in from each edge lie inside the two-pixel edge. The middle points catch
            // a shading that changes from top to bottom.
            const int right = face.width() - 4;
            const int bottom = face.height() - 4;
            for (const QPoint point : {QPoint(3, 3), QPoint(right, 3), QPoint(3, bottom), QPoint(right, bottom),
                                       QPoint(6, face.height() / 2), QPoint(face.width() / 2, 3)}) {
                QVERIFY2(face.pixelColor(point) == QColor(255, 255, 192),
                         qPrintable(QStringLiteral("%1 at %2, %3: %4")
                                        .arg(name)
                                        .arg(point.x())
                                        .arg(point.y())
                                        .arg(face.pixelColor(point).name())));
            }
        }
        window->hide();
    }
    // Every button of the five windows but the viewer's return icon; the
    // viewer's analysis area adds two.
    QCOMPARE(flatButtons, 5 + 3 + 2 + 2 + 4 + 2);
}

QTEST_MAIN(MainMenuTest)
#include "test_menu_main.moc"
