#include "frontend/process_launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora {

const QList<TerminalCommand>& knownTerminals() {
    // x-terminal-emulator is the desktop's chosen terminal on Debian; the
    // others cover desktops without that alternative.
    static const QList<TerminalCommand> terminals{
        {QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")},
        {QStringLiteral("xterm"), QStringLiteral("-e")},
        {QStringLiteral("gnome-terminal"), QStringLiteral("--")},
        {QStringLiteral("konsole"), QStringLiteral("-e")},
        {QStringLiteral("xfce4-terminal"), QStringLiteral("-x")},
    };
    return terminals;
}

QString SystemProcessLauncher::findProgram(const QString& name) {
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(name));
    if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

LaunchResult SystemProcessLauncher::startDetached(const QString& program,
                                                  const QStringList& arguments,
                                                  const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    if (process.startDetached()) return LaunchResult::success();
    const QString reason = process.errorString();
    return LaunchResult::failure(
        reason.isEmpty() ? QCoreApplication::translate("velmora::SystemProcessLauncher", "起動に失敗しました")
                         : reason);
}

namespace {

QString notFoundReason(const QString& name) {
    return QCoreApplication::translate("velmora::SystemProcessLauncher",
                                       "%1 が見つかりません（Velmora と同じフォルダーにも PATH 上にもありません）")
        .arg(name);
}

// A word of the POSIX shell, quoted so that nothing in it is special.
QString shellQuoted(const QString& word) {
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

QString engineWrapperScript(const QString& engine, const QStringList& arguments, const EngineLaunch& launch) {
    QStringList command{shellQuoted(engine)};
    for (const QString& argument : arguments) command << shellQuoted(argument);
    const QString folder = shellQuoted(launch.statusDirectory);
    // The pipeline's members run in subshells, where the wrapper's traps do
    // not hold: Ctrl-C or a closed terminal ends velmc as before, and the
    // wrapper itself lives on to record that velmc gave no exit status.
    return QStringLiteral(
               "#!/bin/sh\n"
               "# velmc in this terminal; its console text and exit status go to the\n"
               "# front end that started it.\n"
               "PATH=\"${PATH:-/usr/bin}:/usr/bin:/bin\"\n"
               "folder=%1\n"
               "echo $$ > \"$folder/%2.part\" && mv \"$folder/%2.part\" \"$folder/%2\"\n"
               "trap : INT HUP TERM\n"
               "{ %3; echo $? > \"$folder/exit-code\"; } 2>&1 | tee \"$folder/%4\"\n"
               "code=interrupted\n"
               "[ -s \"$folder/exit-code\" ] && read code < \"$folder/exit-code\"\n"
               "echo \"$code\" > \"$folder/%5.part\" && mv \"$folder/%5.part\" \"$folder/%5\"\n"
               "if [ \"$code\" != 0 ]; then\n"
               "  printf '\\n%s\\n' %6\n"
               "  read answer\n"
               "fi\n")
        .arg(folder, QString::fromLatin1(kEnginePidFile), command.join(QLatin1Char(' ')),
             QString::fromLatin1(kEngineConsoleFile), QString::fromLatin1(kEngineStatusFile),
             shellQuoted(launch.failureNote));
}

LaunchResult SystemProcessLauncher::startSpectrumTool(const QString& workingDirectory) {
    const QString name = QString::fromLatin1(kSpectrumToolProgram);
    const QString program = findProgram(name);
    if (program.isEmpty()) return LaunchResult::failure(notFoundReason(name));
    QStringList arguments;
    if (!spectrumToolLanguage_.isEmpty()) arguments << QStringLiteral("--lang") << spectrumToolLanguage_;
    return startDetached(program, arguments, workingDirectory);
}

LaunchResult SystemProcessLauncher::startEngine(const EngineLaunch& launch) {
    const QString name = QString::fromLatin1(kEngineProgram);
    const QString engine = findProgram(name);
    if (engine.isEmpty()) return LaunchResult::failure(notFoundReason(name));

    // A watched run goes through the wrapper, written as a script of its own
    // so that the terminal runs one program without arguments, as it runs
    // velmc itself otherwise.
    QStringList program{engine};
    program << launch.arguments;
    if (!launch.statusDirectory.isEmpty()) {
        const QString script = QDir(launch.statusDirectory).filePath(QStringLiteral("run-velmc.sh"));
        QSaveFile file(script);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(engineWrapperScript(engine, launch.arguments, launch).toUtf8()) < 0 || !file.commit()) {
            return LaunchResult::failure(file.errorString());
        }
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        program = QStringList{script};
    }
    // The engine talks to the operator on its console, so it runs inside a
    // terminal window, which the window manager gives the focus.
    for (const TerminalCommand& command : knownTerminals()) {
        const QString terminal = QStandardPaths::findExecutable(command.terminal);
        if (terminal.isEmpty()) continue;
        return startDetached(terminal, QStringList{command.runOption} + program, launch.workingDirectory);
    }
    return LaunchResult::failure(
        QCoreApplication::translate("velmora::SystemProcessLauncher",
                                    "%1 を実行する端末（x-terminal-emulator, xterm など）が見つかりません")
            .arg(name));
}

}  // namespace velmora
