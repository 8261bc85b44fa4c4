// The real process launcher: where programs are looked up, and that the engine
// is started inside a terminal, detached, in the study folder. Stand-in
// terminal and programs on PATH record how they were called.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <csignal>
#include <sys/stat.h>

#include "frontend/engine_watch.h"
#include "frontend/process_launcher.h"

using namespace velmora;

namespace {

// A shell script that appends its working directory and arguments to `logPath`.
void writeRecorder(const QString& path, const QString& logPath) {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Writes to a ".part" file and then renames it. The tests poll for the log to appear, so they
    // never read it half-written. printf puts the working directory on the first line and then
    // each argument on a line of its own.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" + QFile::encodeName(logPath) + ".part'\n"
                 "/bin/mv '" + QFile::encodeName(logPath) + ".part' '" + QFile::encodeName(logPath) + "'\n");
    script.close();
    // Owner read, write and execute are enough for the launcher to run the script as a program
    // found on PATH.
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// A log that cannot be opened gives an empty list instead of an error, and the size checks then
// report it. Empty pieces, such as the one after the last newline, are dropped.
QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The tests use this to choose between the real program in the test binary's folder and a
// recording script on PATH.
bool besideTheTests(const char* program) {
    return QFileInfo::exists(QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(program)));
}

}  // namespace

class LauncherTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void findsProgramsOnThePathAndReportsMissingOnes();
    void engineRunsInTheFirstTerminalFoundInTheStudyFolder();
    void engineWithoutAnyTerminalIsAFailureWithAReason();
    void spectrumToolStartsWithoutArgumentsInTheStudyFolder();
    void missingSpectrumToolIsAFailureNamingIt();
    void watchedEngineKeepsItsEnterWaitsAndTellsItsEnd();
    void watchedEngineThatFailsLeavesItsMessageAndTheTerminalOpen();

private:
    // PATH as it was before init. cleanup writes it back after each test function.
    QByteArray savedPath_;
    std::unique_ptr<QTemporaryDir> binFolder_;    // stands for PATH
    std::unique_ptr<QTemporaryDir> studyFolder_;  // the working directory
    QString bin(const QString& name) const { return binFolder_->filePath(name); }
    QString study() const { return studyFolder_->path(); }
};

void LauncherTest::init() {
    // init runs before every test function, so each one gets fresh folders. Reassigning the
    // pointers destroys the previous QTemporaryDir objects together with their folders.
    binFolder_ = std::make_unique<QTemporaryDir>();
    studyFolder_ = std::make_unique<QTemporaryDir>();
    savedPath_ = qgetenv("PATH");
    // PATH is reduced to the temporary bin folder, so only the scripts a test writes there can be
    // found as programs.
    qputenv("PATH", QFile::encodeName(binFolder_->path()));
}

// Runs after every test function, whether it passed or failed, so PATH never stays pointed at the
// removed bin folder.
void LauncherTest::cleanup() { qputenv("PATH", savedPath_); }

void LauncherTest::findsProgramsOnThePathAndReportsMissingOnes() {
    writeRecorder(bin(QStringLiteral("some-tool")), bin(QStringLiteral("unused")));
    // For a program found on PATH, the result is the full path of the matching entry.
    QCOMPARE(SystemProcessLauncher::findProgram(QStringLiteral("some-tool")),
             bin(QStringLiteral("some-tool")));
    QVERIFY(SystemProcessLauncher::findProgram(QStringLiteral("velmora-no-such-program")).isEmpty());
}

void LauncherTest::engineRunsInTheFirstTerminalFoundInTheStudyFolder() {
    // With no engine in the test binary's folder, a recording script named velmc on PATH gives the
    // launcher an engine to find.
    if (!besideTheTests(kEngineProgram))
        writeRecorder(bin(QStringLiteral("velmc")), bin(QStringLiteral("velmc.log")));
    // Two terminals present: the desktop's choice comes first.
    const QString log = bin(QStringLiteral("terminal.log"));
    writeRecorder(bin(QStringLiteral("xterm")), bin(QStringLiteral("xterm.log")));
    // Only x-terminal-emulator writes to `log`. The last check, that xterm.log never appears,
    // shows xterm was not started.
    writeRecorder(bin(QStringLiteral("x-terminal-emulator")), log);

    SystemProcessLauncher launcher;
    // Only the working directory is given; the other three fields are left empty.
    const LaunchResult result = launcher.startEngine(EngineLaunch{study(), {}, {}, {}});
    QVERIFY2(result.started, qPrintable(result.reason));
    // The terminal is started detached, so the test polls for its log for up to 5 s instead of
    // waiting on a process.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 5000);
    const QStringList call = readLines(log);
    // Three lines: the working directory, "-e", and the engine's path.
    QCOMPARE(call.size(), 3);
    // Canonical paths are compared because the temporary folder can be reached through a symbolic
    // link, so $PWD and study() may differ as text.
    QCOMPARE(QFileInfo(call[0]).canonicalFilePath(), QFileInfo(study()).canonicalFilePath());
    QCOMPARE(call[1], QStringLiteral("-e"));
    QCOMPARE(QFileInfo(call[2]).fileName(), QStringLiteral("velmc"));
    QVERIFY(QFileInfo(call[2]).isAbsolute());
    QVERIFY(!QFile::exists(bin(QStringLiteral("xterm.log"))));
}

void LauncherTest::engineWithoutAnyTerminalIsAFailureWithAReason() {
    if (!besideTheTests(kEngineProgram))
        writeRecorder(bin(QStringLiteral("velmc")), bin(QStringLiteral("velmc.log")));
    SystemProcessLauncher launcher;
    const LaunchResult result = launcher.startEngine(EngineLaunch{study(), {}, {}, {}});
    // No terminal script is on PATH, so the launch must fail instead of starting the engine some
    // other way.
    QVERIFY(!result.started);
    // The reason must carry this word from the message text.
    QVERIFY(result.reason.contains(QStringLiteral("端末")));
}

void LauncherTest::spectrumToolStartsWithoutArgumentsInTheStudyFolder() {
    // If a real X-TUBEX lies in the test binary's folder, it would be started instead of the
    // recorder, so the test skips.
    if (besideTheTests(kSpectrumToolProgram)) QSKIP("a real X-TUBEX lies beside the tests; not started here");
    const QString log = bin(QStringLiteral("xtubex.log"));
    writeRecorder(bin(QStringLiteral("X-TUBEX")), log);
    SystemProcessLauncher launcher;
    const LaunchResult result = launcher.startSpectrumTool(study());
    QVERIFY2(result.started, qPrintable(result.reason));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 5000);
    const QStringList call = readLines(log);
    QCOMPARE(call.size(), 1);  // the working directory, no arguments
    QCOMPARE(QFileInfo(call[0]).canonicalFilePath(), QFileInfo(study()).canonicalFilePath());
}

void LauncherTest::missingSpectrumToolIsAFailureNamingIt() {
    if (besideTheTests(kSpectrumToolProgram)) QSKIP("X-TUBEX lies beside the tests");
    SystemProcessLauncher launcher;
    const LaunchResult result = launcher.startSpectrumTool(study());
    // Nothing named X-TUBEX is on PATH or in the test binary's folder, so the start must fail.
    QVERIFY(!result.started);
    // The reason must contain the tool's name.
    QVERIFY(result.reason.contains(QStringLiteral("X-TUBEX")));
}

namespace {

// A terminal that runs its program with standard input from a named pipe, so
// that the test types the operator's Enter keys.
struct PipedTerminal {
    // The pipe lives in the bin folder, so it is removed along with that folder after the test.
    QString fifo;
    explicit PipedTerminal(const QString& binFolder) : fifo(QDir(binFolder).filePath(QStringLiteral("keyboard"))) {
        // mkfifo fails if the path already exists. Each test creates one PipedTerminal in its own
        // fresh bin folder. A failure aborts the whole test run.
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) qFatal("mkfifo failed");
        QFile script(QDir(binFolder).filePath(QStringLiteral("x-terminal-emulator")));
        if (!script.open(QIODevice::WriteOnly)) qFatal("cannot write the terminal");
        // The script drops its first argument, "-e", with shift, then replaces itself with the
        // rest of the command. That command reads standard input from the pipe, and opening the
        // pipe for reading blocks until the test opens it for writing.
        script.write("#!/bin/sh\nshift\nexec \"$@\" < '" + QFile::encodeName(fifo) + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// Keeps the outcome of the watch's finished signal; a later signal would overwrite it. The tests
// only check whether one has arrived and what it holds.
struct WatchedRun {
    EngineWatch watch;
    std::optional<EngineOutcome> outcome;
    WatchedRun() {
        // The lambda captures this, so a WatchedRun must stay where it was built. The tests keep
        // it on the stack of the test function.
        QObject::connect(&watch, &EngineWatch::finished, [this](const EngineOutcome& ended) { outcome = ended; });
    }
    QString statusFile(const char* name) const { return QDir(watch.statusDirectory()).filePath(QString::fromLatin1(name)); }
};

// Copy results are not checked here. A table that failed to copy would show up later as the
// engine's own failure.
void copyTables(const QString& folder) {
    for (const char* table : {"Water.mix", "Water.xfs", "Mus-XP.dat"}) {
        QFile::copy(QDir(QStringLiteral(VELMORA_DATA_DIR)).filePath(QString::fromLatin1(table)),
                    QDir(folder).filePath(QString::fromLatin1(table)));
    }
}

}  // namespace

void LauncherTest::watchedEngineKeepsItsEnterWaitsAndTellsItsEnd() {
    if (!besideTheTests(kEngineProgram)) QSKIP("velmc is not built beside the tests");
    copyTables(study());
    QFile::copy(QStringLiteral(VELMORA_FIXTURE_DIR "/B_TUBEX.dat"), QDir(study()).filePath(QStringLiteral("B_TUBEX.dat")));
    QFile parameters(QDir(study()).filePath(QStringLiteral("Phantom.dat")));
    QVERIFY(parameters.open(QIODevice::WriteOnly));
    // Seven CRLF lines, one value each. The last one is the result file name whose appearance the
    // test waits for.
    parameters.write("30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+04\r\nwatched.ddat\r\n");
    parameters.close();

    PipedTerminal terminal(binFolder_->path());
    WatchedRun run;
    // A watch that could not set up its status directory would make the rest of the test
    // meaningless.
    QVERIFY(run.watch.isValid());
    SystemProcessLauncher launcher;
    const LaunchResult started = launcher.startEngine(
        EngineLaunch{study(), {}, run.watch.statusDirectory(), QStringLiteral("note")});
    QVERIFY2(started.started, qPrintable(started.reason));
    // Watching starts only after the launch has succeeded.
    run.watch.start(50);
    QFile keyboard(terminal.fifo);
    // Opening a pipe for writing blocks until the script has opened it for reading, that is, until
    // the terminal is running. Unbuffered makes each write reach the engine at once.
    QVERIFY(keyboard.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

    // The reference run waits for the operator's Enter before it starts.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(run.statusFile(kEngineConsoleFile)).size() > 0, 10000);
    // The pause gives the engine time to go on by itself. If it ignored the wait, the result file
    // or an outcome would appear within it.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(QDir(study()).filePath(QStringLiteral("watched.ddat"))));
    QVERIFY(!run.outcome);
    keyboard.write("\n");  // start
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(study()).filePath(QStringLiteral("watched.ddat"))), 30000);
    QTest::qWait(200);
    QVERIFY(!run.outcome);  // the final wait holds the terminal
    keyboard.write("\n");
    // Closing the pipe after the last Enter gives end of input to anything that reads further.
    keyboard.close();
    QTRY_VERIFY_WITH_TIMEOUT(run.outcome.has_value(), 10000);
    QCOMPARE(run.outcome->kind, EngineOutcome::Kind::Succeeded);
    QCOMPARE(run.outcome->exitStatus, 0);
    QVERIFY(run.outcome->consoleText.contains(QStringLiteral("Stop - Program terminated.")));
    // The console text must contain a run time that engineRunSeconds can read.
    QVERIFY(engineRunSeconds(run.outcome->consoleText).has_value());
}

void LauncherTest::watchedEngineThatFailsLeavesItsMessageAndTheTerminalOpen() {
    if (!besideTheTests(kEngineProgram)) QSKIP("velmc is not built beside the tests");
    // An empty study folder: velmc refuses at once, naming the missing table.
    PipedTerminal terminal(binFolder_->path());
    WatchedRun run;
    SystemProcessLauncher launcher;
    const LaunchResult started = launcher.startEngine(
        EngineLaunch{study(), {}, run.watch.statusDirectory(), QStringLiteral("press Enter to close")});
    QVERIFY2(started.started, qPrintable(started.reason));
    run.watch.start(50);
    QFile keyboard(terminal.fifo);
    QVERIFY(keyboard.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

    // The outcome is reported while the terminal is still open; the check below shows the wrapper
    // is still waiting for Enter.
    QTRY_VERIFY_WITH_TIMEOUT(run.outcome.has_value(), 10000);
    QCOMPARE(run.outcome->kind, EngineOutcome::Kind::Failed);
    // Exit status 1 here stands with the Failed kind, while the successful run above reports 0.
    QCOMPARE(run.outcome->exitStatus, 1);
    // The message taken from the console must start with the engine's name and mention the table
    // that is missing.
    const QString message = engineMessage(run.outcome->consoleText);
    QVERIFY2(message.startsWith(QStringLiteral("velmc: ")) && message.contains(QStringLiteral("Water.mix")),
             qPrintable(message));
    // The terminal stays until Enter: the wrapper is still there.
    QFile pidFile(run.statusFile(kEnginePidFile));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    // The pid file holds the wrapper's process id as text.
    const pid_t wrapper = pidFile.readAll().trimmed().toInt();
    QTest::qWait(300);
    // kill with signal 0 sends no signal. It returns 0 only while the process exists and can be
    // signalled, so this shows the wrapper is still there after 300 ms.
    QCOMPARE(::kill(wrapper, 0), 0);
    keyboard.write("\n");
    keyboard.close();
    // After the Enter, the test polls until kill fails, that is, until the wrapper has gone.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(wrapper, 0) != 0, 10000);
}

QTEST_GUILESS_MAIN(LauncherTest)
#include "test_menu_launcher.moc"
