// Following an engine started in its terminal: the console wrapper leaves the
// engine's console text and exit status in a status folder, which is looked
// at twice a second until the outcome is known.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace velmora {

struct EngineOutcome {
    enum class Kind {
        Succeeded,    // exit status 0
        Failed,       // another exit status: a refusal before the run, or an error
        Interrupted,  // velmc ended without a status (Ctrl-C, the terminal closed)
        Lost,         // the wrapper never started, or vanished without a word
    };
    Kind kind = Kind::Lost;
    int exitStatus = -1;
    QString consoleText;  // what velmc printed, decoded from the terminal's encoding
};

// The engine's own message on a failure: its lines that begin "velmc: ", or
// the last lines of the console text when there are none.
QString engineMessage(const QString& consoleText);

// The time between velmc's " Start time =" and " Finish time =" lines, in
// seconds (a run past midnight counted right); nothing when either is missing.
std::optional<int> engineRunSeconds(const QString& consoleText);

// "1 h 02 min", "3 min 05 s", "12 s": a duration as the windows show it.
QString durationText(double seconds);

class EngineWatch : public QObject {
    Q_OBJECT
public:
    // Makes a fresh status folder; `isValid()` says whether that worked.
    explicit EngineWatch(QObject* parent = nullptr);
    ~EngineWatch() override;

    bool isValid() const;
    QString statusDirectory() const;

    // Starts looking; `finished` comes once. A wrapper that has not left its
    // process id within `startTimeoutMs` counts as never started.
    void start(int intervalMs = 500, int startTimeoutMs = 30000);

    // Looks once (the timer calls this).
    void poll();

signals:
    void finished(const velmora::EngineOutcome& outcome);

private:
    void finish(EngineOutcome outcome);
    QString readConsole() const;

    std::unique_ptr<QTemporaryDir> folder_;
    QTimer timer_;
    qint64 startedMs_ = 0;
    int startTimeoutMs_ = 30000;
    bool done_ = false;
};

}  // namespace velmora
