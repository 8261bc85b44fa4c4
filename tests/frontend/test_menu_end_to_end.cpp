// A whole study through the main menu: spectrum, geometry via the calculator,
// launch, with the real engine run in the study folder (its two Enter waits
// answered by end of input), then the exit clean-up.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>

#include "formats/shift_jis.h"
#include "frontend/form1.h"
#include "frontend/form2.h"
#include "frontend/form3.h"
#include "frontend/form4.h"
#include "frontend/form5.h"
#include "menu_test_support.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Both paths come from compile definitions. An empty engine path, or a path to a file that is
// absent, makes the test skip at its start rather than fail.
const QString kEnginePath = QStringLiteral(VELMORA_VELMC_PATH);
const QString kDataDirectory = QStringLiteral(VELMORA_DATA_DIR);

// Splits on LF only, so each line keeps its trailing CR, and the comparisons below include that
// CR. One empty piece left by a final newline is dropped, so "a\r\nb\r\n" gives two lines, not
// three.
QList<QByteArray> linesOf(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void studyThroughTheMainMenuLeavesAResultFile();
};

void EndToEndTest::studyThroughTheMainMenuLeavesAResultFile() {
    // A missing engine or any missing table skips the test instead of failing it, so builds
    // without them still pass.
    if (kEnginePath.isEmpty() || !QFile::exists(kEnginePath)) QSKIP("velmc is not built");
    const QStringList tables{QStringLiteral("Water.mix"), QStringLiteral("Water.xfs"), QStringLiteral("Mus-XP.dat")};
    for (const QString& table : tables)
        if (!QFile::exists(QDir(kDataDirectory).filePath(table))) QSKIP("the physics tables are not there yet");

    Study study;
    // The result viewer lists the current directory, the study folder.
    const QString previousDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(study.folder.path()));
    // The guard puts the previous working directory back on every way out of the function,
    // including the early return of a failed QVERIFY, so later code does not keep running in the
    // study folder.
    auto restoreDirectory = qScopeGuard([&] { QDir::setCurrent(previousDirectory); });
    // The tables are copied next to the spectrum and parameter files, because the engine is
    // started with the launch's working directory.
    for (const QString& table : tables)
        QVERIFY(QFile::copy(QDir(kDataDirectory).filePath(table), study.path(table)));

    // The spectrum tool leaves its file; the engine runs to its end.
    study.launcher.onSpectrumTool = [&](const QString& directory) {
        // Writes the fixture under the same name that the clean-up at the end checks has been
        // deleted.
        QFile::copy(fixtureSpectrumPath(),
                    QDir(directory).filePath(QStringLiteral("B_TUBEX.dat")));
    };
    QByteArray engineOutput;
    int engineExitCode = -1;
    // Runs the engine synchronously inside the callback, so engineOutput and engineExitCode are
    // already set by the time the launch click returns.
    study.launcher.onEngine = [&](const EngineLaunch& launch) {
        QProcess engine;
        engine.setWorkingDirectory(launch.workingDirectory);
        // The null device gives end of input at once, and that end of input is what answers the
        // Enter waits.
        engine.setStandardInputFile(QProcess::nullDevice());
        // Merged channels put the engine's error output into engineOutput too, so the QVERIFY2
        // messages below show it.
        engine.setProcessChannelMode(QProcess::MergedChannels);
        engine.start(kEnginePath, launch.arguments);
        engine.waitForFinished(60000);
        engineOutput = engine.readAll();
        // A crash gives -1 instead of the exit code, so only a normal exit with code 0 passes the
        // checks below.
        engineExitCode = engine.exitStatus() == QProcess::NormalExit ? engine.exitCode() : -1;
        // What the console wrapper leaves for the front end.
        writeEngineEnd(launch, QByteArray::number(engineExitCode), engineOutput);
    };

    study.application->start();
    Form2& menu = study.application->form2();
    // Order matters here: the geometry button stays disabled until the spectrum step has run.
    click(menu, "Command1");
    click(menu, "Command2");
    Form3& geometry = study.application->form3();
    click(geometry, "Command3");
    Form4& calculator = study.application->form4();
    textBox(calculator, "Text1")->setText(QStringLiteral("30"));
    textBox(calculator, "Text2")->setText(QStringLiteral("20"));
    // The calculator fills the geometry form's Text3 from its two inputs. The check pins the exact
    // text it writes for 30 and 20.
    click(calculator, "Command1");
    click(calculator, "Command2");
    QCOMPARE(textBox(geometry, "Text3")->text(), QStringLiteral("35.5"));
    // The geometry OK is what enables the simulation button on the menu.
    click(geometry, "Command1");

    click(menu, "Command3");
    Form5& launch = study.application->form5();
    textBox(launch, "Text1")->setText(QStringLiteral("e2e"));
    textBox(launch, "Text2")->setText(QStringLiteral("1.00E+04"));
    // Starts the engine through onEngine above, which runs it to completion before the click
    // returns.
    click(launch, "Command1");
    QVERIFY2(study.warnings.isEmpty(), qPrintable(study.warnings.join(QLatin1Char('|'))));
    // Exactly one start so far. A second one would already have overwritten engineOutput and
    // engineExitCode.
    QCOMPARE(study.launcher.engineStartDirectories.size(), 1);
    QVERIFY2(engineExitCode == 0, engineOutput.constData());

    QFile result(study.path(QStringLiteral("e2e.ddat")));
    QVERIFY2(result.open(QIODevice::ReadOnly), engineOutput.constData());
    const QByteArray bytes = result.readAll();
    const QList<QByteArray> lines = linesOf(bytes);
    // The exact line and byte counts pin the whole layout of the result file, not only the header
    // lines checked next.
    QCOMPARE(lines.size(), 816);
    QCOMPARE(bytes.size(), 1762046);
    QCOMPARE(lines[0], QByteArray(" Hand-made test spectrum      \r"));
    QCOMPARE(QString::fromStdString(shiftJisToUtf8(lines[9].toStdString())),
             QStringLiteral(" 入射角度 =  35.5 度\r"));
    QCOMPARE(lines[10], QByteArray(" FID =  100.0 cm\r"));
    QCOMPARE(lines[11], QByteArray(" FSD =   55.0 cm\r"));
    QCOMPARE(lines[14], QByteArray("  .1E+05\r"));
    // Some primary dose was scored on the entrance surface.
    bool anyDose = false;
    for (int line = 15; line < 415 && !anyDose; ++line)
        anyDose = lines[line].contains("E-") && !lines[line].trimmed().replace(".0000E+00", "").isEmpty();
    QVERIFY(anyDose);

    // The front end tells that the run has finished.
    QTRY_COMPARE_WITH_TIMEOUT(study.notices.size(), 1, 5000);
    QVERIFY2(study.notices[0].contains(QStringLiteral("結果ファイル: e2e.ddat")), qPrintable(study.notices[0]));

    // The result shows in the viewer's list.
    click(menu, "Command4");
    Form1& viewer = study.application->form1();
    auto* fileList = viewer.findChild<QListWidget*>(QStringLiteral("File1"));
    QVERIFY(fileList != nullptr);
    QCOMPARE(fileList->findItems(QStringLiteral("e2e.ddat"), Qt::MatchExactly).size(), 1);
    // Emitting the signal hides the viewer without closing it, so the same viewer, and fileList
    // with it, is used again below.
    emit viewer.returnToMainMenu();

    // The same study with the track-length estimator: the viewer's table has
    // the uncertainty file's bin centres, and its standard errors.
    click(menu, "Command3");
    // The argument check below shows what this choice adds to the launch: "--estimator
    // track-length --threads 0".
    control<QRadioButton>(launch, "TrackLengthRun")->setChecked(true);
    textBox(launch, "Text1")->setText(QStringLiteral("e2e-tl"));
    textBox(launch, "Text2")->setText(QStringLiteral("1.00E+04"));
    click(launch, "Command1");
    // engineExitCode was reassigned by this second run, so this checks the track-length run alone.
    QVERIFY2(engineExitCode == 0, engineOutput.constData());
    QCOMPARE(study.launcher.engineLaunches.back().arguments,
             (QStringList{QStringLiteral("--estimator"), QStringLiteral("track-length"), QStringLiteral("--threads"),
                          QStringLiteral("0")}));
    QTRY_COMPARE_WITH_TIMEOUT(study.notices.size(), 2, 5000);
    click(menu, "Command4");
    const auto items = fileList->findItems(QStringLiteral("e2e-tl.ddat"), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    // Selects the file by a real mouse click at the centre of its row, so selection goes through
    // the list's own handling.
    QTest::mouseClick(fileList->viewport(), Qt::LeftButton, {}, fileList->visualItemRect(items[0]).center());
    click(viewer, "Command14");
    // An empty string means the export succeeded; any other text is printed by QCOMPARE as the
    // failure.
    QCOMPARE(viewer.saveGridCsv(study.path(QStringLiteral("grid.csv"))), QString());
    // Keeps only the CRLF-separated lines that begin with a digit. This drops headers and comment
    // lines in both files, so the two lists line up row by row.
    const auto dataRows = [](const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QStringList rows;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            if (!line.startsWith(u'#') && line.front().isDigit()) rows << line;
        return rows;
    };
    const QStringList exported = dataRows(study.path(QStringLiteral("grid.csv")));
    const QStringList engine = dataRows(study.path(QStringLiteral("e2e-tl.ddat.unc.csv")));
    // Both files must hold the same number of data rows before they are compared row by row.
    QCOMPARE(exported.size(), 80000);
    QCOMPARE(engine.size(), 80000);
    for (int row = 0; row < 80000; ++row) {
        const QStringList ours = exported[row].split(u',');
        const QStringList theirs = engine[row].split(u',');
        // ix, iy, x_cm, y_cm as the engine wrote them; the standard errors the same numbers.
        QCOMPARE(ours.mid(0, 4), theirs.mid(0, 4));
        // Columns 5, 7 and 9 are compared as numbers, so the same value printed in another form
        // still passes.
        for (const int column : {5, 7, 9}) QCOMPARE(ours[column].toDouble(), theirs[column].toDouble());
    }
    emit viewer.returnToMainMenu();

    // End: the hand-over files go, the result stays.
    click(menu, "Command6");
    // Command6 ends the program exactly once.
    QCOMPARE(study.programEnds, 1);
    QVERIFY(!QFile::exists(study.path(QStringLiteral("B_TUBEX.dat"))));
    QVERIFY(!QFile::exists(study.path(QStringLiteral("Phantom.dat"))));
    QVERIFY(QFile::exists(study.path(QStringLiteral("e2e.ddat"))));
    QVERIFY(QFile::exists(study.path(QStringLiteral("e2e-tl.ddat"))));
}

QTEST_MAIN(EndToEndTest)
#include "test_menu_end_to_end.moc"
