// Starting the two programs the front end hands work to: the spectrum tool
// X-TUBEX and the simulation engine velmc. Windows receive the launcher as an
// interface, so that tests can stand in for it.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace velmora {

struct LaunchResult {
    bool started = false;
    QString reason;  // why the program could not be started; empty when started

    static LaunchResult success() { return {true, {}}; }
    static LaunchResult failure(QString why) { return {false, std::move(why)}; }
};

// One start of the engine. Without options it is the reference run; with a
// status folder the engine runs under a small console wrapper that keeps its
// console text and exit status there (see EngineWatch) and, when the engine
// stops with an error, keeps the terminal open until Enter.
struct EngineLaunch {
    QString workingDirectory;
    QStringList arguments;   // velmc's options
    QString statusDirectory;  // empty: not watched
    QString failureNote;      // printed in the terminal after a failure, before the wait
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts X-TUBEX in the working directory; no waiting.
    virtual LaunchResult startSpectrumTool(const QString& workingDirectory) = 0;

    // Starts velmc in the working directory, in a console window of its own
    // (it asks the operator for Enter); no waiting.
    virtual LaunchResult startEngine(const EngineLaunch& launch) = 0;
};

inline constexpr const char* kSpectrumToolProgram = "X-TUBEX";
inline constexpr const char* kEngineProgram = "velmc";

// Names of the files the console wrapper leaves in the status folder.
inline constexpr const char* kEnginePidFile = "pid";              // the wrapper's process id
inline constexpr const char* kEngineConsoleFile = "console.txt";  // everything velmc printed
inline constexpr const char* kEngineStatusFile = "status";        // exit status, or "interrupted"

// One way of opening a terminal that runs a program: the terminal and the
// option after which the program and its arguments follow.
struct TerminalCommand {
    QString terminal;
    QString runOption;
};

// The terminals tried for the engine's console, in order of preference.
const QList<TerminalCommand>& knownTerminals();

// The shell script that runs `engine` with `arguments` in a terminal for a
// watched launch: velmc's console passes through unchanged (its standard
// input stays the terminal, so both Enter waits are the operator's) and is
// copied into the status folder; the exit status follows when velmc ends.
QString engineWrapperScript(const QString& engine, const QStringList& arguments, const EngineLaunch& launch);

// The real launcher: programs are looked up beside Velmora, then on PATH, and
// started detached; the process is not followed afterwards.
class SystemProcessLauncher final : public ProcessLauncher {
public:
    LaunchResult startSpectrumTool(const QString& workingDirectory) override;
    LaunchResult startEngine(const EngineLaunch& launch) override;

    // X-TUBEX gets "--lang CODE" when the language was asked for on Velmora's
    // command line; otherwise it starts without arguments.
    void setSpectrumToolLanguage(const QString& code) { spectrumToolLanguage_ = code; }

    // Full path of a program beside the running executable, else on PATH;
    // empty when neither has it.
    static QString findProgram(const QString& name);

private:
    static LaunchResult startDetached(const QString& program, const QStringList& arguments,
                                      const QString& workingDirectory);

    QString spectrumToolLanguage_;
};

}  // namespace velmora
