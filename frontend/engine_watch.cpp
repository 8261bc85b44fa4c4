/*
 * Follows a velmc run through files its console wrapper writes into a private temporary folder: an
 * exit status, a process id and the console text. start records the start time and runs a timer
 * that calls poll. poll takes a status as final, treats a missing or dead wrapper as lost, and
 * otherwise waits. finish stops the timer and emits finished once. The free functions pull a
 * message, a run time and a readable duration out of the console text for the windows.
 */
#include "frontend/engine_watch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <csignal>

#include "frontend/process_launcher.h"

namespace velmora {

namespace {

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, which poll treats the same as a file not
    // yet written.
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The console text of a long multi-core run is a few hundred kB at most.
    return file.read(16 << 20);
}

bool processAlive(qint64 pid) {
    if (pid <= 0) return false;
    // Signal 0 only checks existence. The call succeeds for a live process, and EPERM means the
    // process exists but belongs to another user; any other error counts as gone. A pid of 0 or
    // less is refused because kill would then address a process group.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

QString engineMessage(const QString& consoleText) {
    const QStringList lines = consoleText.split(QLatin1Char('\n'));
    QStringList messages;
    for (QString line : lines) {
        // A carriage return left by CR LF line ends is removed before the prefix test, so such
        // lines still match.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.startsWith(QStringLiteral("velmc: "))) messages << line;
    }
    if (!messages.isEmpty()) return messages.join(QLatin1Char('\n'));
    QStringList last;
    // Without prefixed lines, up to six non-blank lines are taken from the end and trimmed.
    // Prepending keeps them in console order.
    for (auto it = lines.crbegin(); it != lines.crend() && last.size() < 6; ++it) {
        if (!it->trimmed().isEmpty()) last.prepend(it->trimmed());
    }
    return last.join(QLatin1Char('\n'));
}

std::optional<int> engineRunSeconds(const QString& consoleText) {
    // velmc writes the clock as I2 fields: " Start time =12: 5: 3".
    static const QRegularExpression start(QStringLiteral(R"(Start time =\s*(\d+):\s*(\d+):\s*(\d+))"));
    static const QRegularExpression finish(QStringLiteral(R"(Finish time =\s*(\d+):\s*(\d+):\s*(\d+))"));
    const QRegularExpressionMatch begun = start.match(consoleText);
    const QRegularExpressionMatch ended = finish.match(consoleText);
    if (!begun.hasMatch() || !ended.hasMatch()) return std::nullopt;
    auto seconds = [](const QRegularExpressionMatch& match) {
        return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
    };
    // A finish earlier than the start means the run crossed midnight. For example, 23:59:50 to
    // 0:00:10 gives -86380, plus 86400 is 20 seconds.
    int difference = seconds(ended) - seconds(begun);
    if (difference < 0) difference += 24 * 3600;
    return difference;
}

QString durationText(double seconds) {
    // Rounding comes first, so 59.6 s shows as one minute. From an hour on, seconds are dropped:
    // 3725 s gives 1 and 02, while 185 s gives 3 and 05, with the second field padded to two
    // digits.
    const long whole = std::lround(seconds);
    if (whole >= 3600)
        return QCoreApplication::translate("velmora::EngineWatch", "%1 時間 %2 分")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'));
    if (whole >= 60)
        return QCoreApplication::translate("velmora::EngineWatch", "%1 分 %2 秒")
            .arg(whole / 60)
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QCoreApplication::translate("velmora::EngineWatch", "%1 秒").arg(whole);
}

EngineWatch::EngineWatch(QObject* parent)
    : QObject(parent), folder_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-engine-XXXXXX"))) {
    connect(&timer_, &QTimer::timeout, this, &EngineWatch::poll);
}

EngineWatch::~EngineWatch() = default;

bool EngineWatch::isValid() const { return folder_->isValid(); }

QString EngineWatch::statusDirectory() const { return folder_->path(); }

void EngineWatch::start(int intervalMs, int startTimeoutMs) {
    // The start time is taken here, so the start timeout counts from the call to start.
    startedMs_ = QDateTime::currentMSecsSinceEpoch();
    startTimeoutMs_ = startTimeoutMs;
    timer_.start(intervalMs);
}

QString EngineWatch::readConsole() const {
    return QString::fromLocal8Bit(readSmallFile(folder_->filePath(QString::fromLatin1(kEngineConsoleFile))));
}

void EngineWatch::poll() {
    // After finish, further timer ticks or direct calls do nothing, which keeps finished to one
    // emission.
    if (done_) return;
    const QByteArray status = readSmallFile(folder_->filePath(QString::fromLatin1(kEngineStatusFile))).trimmed();
    if (!status.isEmpty()) {
        EngineOutcome outcome;
        outcome.consoleText = readConsole();
        bool number = false;
        outcome.exitStatus = status.toInt(&number);
        // Text that is not a whole number leaves exitStatus at 0 from toInt but sets the kind to
        // Interrupted, so callers go by kind before exitStatus.
        if (!number) {
            outcome.kind = EngineOutcome::Kind::Interrupted;
        } else {
            outcome.kind = outcome.exitStatus == 0 ? EngineOutcome::Kind::Succeeded : EngineOutcome::Kind::Failed;
        }
        finish(std::move(outcome));
        return;
    }
    const QByteArray pid = readSmallFile(folder_->filePath(QString::fromLatin1(kEnginePidFile))).trimmed();
    // Without a pid file, the wrapper counts as gone only once startTimeoutMs_ has passed since
    // start. With one, it counts as gone as soon as that process no longer exists; a pid that does
    // not parse reads as 0 and so as gone.
    const bool gone = pid.isEmpty() ? QDateTime::currentMSecsSinceEpoch() - startedMs_ > startTimeoutMs_
                                    : !processAlive(pid.toLongLong());
    if (!gone) return;
    // The wrapper may have written its status just before it ended.
    if (!readSmallFile(folder_->filePath(QString::fromLatin1(kEngineStatusFile))).trimmed().isEmpty()) {
        // Polling again takes the status branch above and ends there.
        poll();
        return;
    }
    EngineOutcome outcome;
    outcome.kind = EngineOutcome::Kind::Lost;
    outcome.consoleText = readConsole();
    finish(std::move(outcome));
}

void EngineWatch::finish(EngineOutcome outcome) {
    // done_ is set before the signal goes out, so a slot that calls poll cannot produce a second
    // outcome.
    done_ = true;
    timer_.stop();
    emit finished(outcome);
}

}  // namespace velmora
