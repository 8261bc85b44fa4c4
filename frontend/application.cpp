/*
 * Implements the application shell: windows are made on first touch and held in QPointer fields,
 * which read as null once a window is deleted, so the next touch builds a fresh one. Each launched
 * engine is followed through an EngineWatch owned by engineWatches_; when it finishes,
 * engineFinished removes it, reports the outcome to the operator and, for a long enough successful
 * run, stores the measured speed in settings. Warnings, notices and program end go through
 * std::function handlers that tests can replace. The QSettings object is made on first use unless
 * setSettingsFile has already supplied a file.
 */
#include "frontend/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <algorithm>

#include "frontend/form1.h"
#include "frontend/form2.h"
#include "frontend/form3.h"
#include "frontend/form4.h"
#include "frontend/form5.h"
#include "frontend/engine_watch.h"
#include "frontend/ui_common.h"

namespace velmora {

Application::Application(ProcessLauncher& launcher, QString workingDirectory)
    : launcher_(launcher),
      workingDirectory_(std::move(workingDirectory)),
      warningHandler_(&ui::showWarning),
      endProgramHandler_([] { QCoreApplication::exit(0); }),
      noticeHandler_([](QWidget* parent, const QString& text) {
          QMessageBox box(QMessageBox::Information, QStringLiteral("Velmora"), text, QMessageBox::Ok, parent);
          box.exec();
      }) {}

Application::~Application() {
    // Windows still alive are closed without further events.
    closingDown_ = true;
    delete form1_.data();
    delete form3_.data();
    delete form4_.data();
    delete form5_.data();
    // The main menu goes last, so the other windows can still reach it while they are destroyed.
    delete form2_.data();
}

QString Application::workingFilePath(const QString& fileName) const {
    return QDir(workingDirectory_).filePath(fileName);
}

Form1& Application::form1() {
    if (form1_.isNull()) {
        // The viewer is built on module1_, so its data outlives any single viewer window.
        form1_ = new Form1(module1_);
        // Closing the viewer by its title bar discards it; doseGrid and
        // mapDrawn live on in Module1.
        form1_->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(form1_.data(), &Form1::returnToMainMenu, form1_.data(),
                         [this] { form2().showMainMenu(); });
        // The main menu is hidden while the viewer is open; were it to stay
        // hidden after the viewer is closed, the program would run on with no
        // window left to end it.
        QObject::connect(form1_.data(), &QObject::destroyed, [this] {
            // The flag matters during destruction, where form2_ is still alive when Form1 is
            // deleted.
            if (!closingDown_ && form2_ && form2_->isHidden()) form2_->showMainMenu();
        });
    }
    return *form1_;
}

Form2& Application::form2() {
    if (form2_.isNull()) form2_ = new Form2(*this);
    return *form2_;
}

Form3& Application::form3() {
    if (form3_.isNull()) form3_ = new Form3(*this);
    return *form3_;
}

Form4& Application::form4() {
    if (form4_.isNull()) form4_ = new Form4(*this);
    return *form4_;
}

Form5& Application::form5() {
    if (form5_.isNull()) form5_ = new Form5(*this);
    return *form5_;
}

void Application::discardWindow(QWidget* window) {
    // Forget it now, so that a touch before the deferred deletion already
    // gets a fresh window.
    if (window == form3_) form3_.clear();
    if (window == form4_) form4_.clear();
    if (window == form5_) form5_.clear();
    window->hide();
    window->deleteLater();
}

void Application::warn(QWidget* parent, const QString& text) const {
    if (warningHandler_) warningHandler_(parent, text);
}

void Application::inform(QWidget* parent, const QString& text) const {
    if (noticeHandler_) noticeHandler_(parent, text);
}

QSettings& Application::settings() {
    // Made on first use, so a setSettingsFile call before then means the user's settings are never
    // opened.
    if (!settings_) settings_ = std::make_unique<QSettings>(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
    return *settings_;
}

void Application::setSettingsFile(const QString& path) {
    // Replaces any earlier settings object; from now on values are read from and written to this
    // INI file.
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

namespace {

QString rateKey(const RunOptions& options) {
    // Any estimator other than Reference shares the trackLength keys.
    return options.estimator == EngineEstimator::Reference ? QStringLiteral("measuredRates/reference")
                                                           : QStringLiteral("measuredRates/trackLength");
}

}  // namespace

std::optional<RateMeasurement> Application::measuredRate(const RunOptions& options) {
    const QString key = rateKey(options);
    const double perThread = settings().value(key + QStringLiteral("/historiesPerSecondPerThread")).toDouble();
    // A missing key reads as 0.0, and NaN also fails this test, so both give no measurement.
    if (!(perThread > 0)) return std::nullopt;
    RateMeasurement rate;
    rate.startSeconds = settings().value(key + QStringLiteral("/startSeconds")).toDouble();
    rate.historiesPerSecondPerThread = perThread;
    return rate;
}

void Application::rememberRate(const EngineRunRecord& record, const EngineOutcome& outcome) {
    // Only runs long enough for velmc's whole-second clock to measure them well.
    const std::optional<int> seconds = engineRunSeconds(outcome.consoleText);
    // A run without a usable duration, shorter than 20 s, or with no histories leaves the stored
    // rate as it was.
    if (!seconds || *seconds < 20 || !(record.histories > 0)) return;
    const bool reference = record.options.estimator == EngineEstimator::Reference;
    const EstimateCalibration& calibration = benchCalibration();
    const double start = (reference ? calibration.reference : calibration.trackLength).startSeconds;
    const double threads =
        record.threadsUsed <= 1 ? 1.0 : record.threadsUsed * calibration.parallelEfficiency;
    // Example: 1e6 histories in 60 s with start 5 s on 4 threads at efficiency 0.9 gives 1e6 / 55
    // / 3.6 ≈ 5050 histories per second per thread. The max keeps the divisor at 1 s or more when
    // start reaches the run time.
    const double perThread = record.histories / std::max(1.0, *seconds - start) / threads;
    const QString key = rateKey(record.options);
    settings().setValue(key + QStringLiteral("/startSeconds"), start);
    settings().setValue(key + QStringLiteral("/historiesPerSecondPerThread"), perThread);
}

void Application::followEngine(std::unique_ptr<EngineWatch> watch, EngineRunRecord record) {
    // engineFinished compares the result file's modification time against this stamp.
    record.launchedMs = QDateTime::currentMSecsSinceEpoch();
    EngineWatch* watched = watch.get();
    // The watch is the connection's context, so the connection ends with it; the record is
    // captured by copy.
    QObject::connect(watched, &EngineWatch::finished, watched, [this, watched, record](const EngineOutcome& outcome) {
        engineFinished(watched, record, outcome);
    });
    // Stored before start(), so engineFinished can find and remove it whenever finished is
    // emitted.
    engineWatches_.push_back(std::move(watch));
    watched->start();
}

QWidget* Application::noticeParent() {
    // The main menu is preferred, then the viewer; otherwise the active window, which may be null.
    for (QWidget* window : {static_cast<QWidget*>(form2_.data()), static_cast<QWidget*>(form1_.data())}) {
        if (window != nullptr && window->isVisible()) return window;
    }
    return QApplication::activeWindow();
}

void Application::engineFinished(EngineWatch* watch, const EngineRunRecord& record, const EngineOutcome& outcome) {
    // The watch goes once its signal has returned.
    for (auto it = engineWatches_.begin(); it != engineWatches_.end(); ++it) {
        if (it->get() == watch) {
            // Deleting the watch directly would destroy the sender while its signal is still
            // running.
            it->release()->deleteLater();
            engineWatches_.erase(it);
            break;
        }
    }
    const QFileInfo result(workingFilePath(record.resultFileName));
    // A file dated up to 2 s before the launch still counts as written by this run; an older one
    // is taken as left over from an earlier run.
    const bool written = result.isFile() && result.lastModified().toMSecsSinceEpoch() >= record.launchedMs - 2000;
    QWidget* parent = noticeParent();

    switch (outcome.kind) {
        case EngineOutcome::Kind::Succeeded: {
            rememberRate(record, outcome);
            // Only an existing viewer is refreshed; a viewer made later reads the list when it is
            // built.
            if (form1_) form1_->refreshFileListKeepingSelection();
            const std::optional<int> seconds = engineRunSeconds(outcome.consoleText);
            QString text = tr("計算が終了しました。\n\n結果ファイル: %1").arg(record.resultFileName);
            if (seconds) text += u'\n' + tr("計算時間: %1").arg(durationText(*seconds));
            text += u'\n' + tr("結果表示の一覧に加わりました。");
            inform(parent, text);
            return;
        }
        case EngineOutcome::Kind::Failed:
            warn(parent, tr("velmc が終了状態 %1 で止まりました。\n\nvelmc のメッセージ:\n%2\n\n"
                            "velmc の端末は Enter キーを押すまで開いています。")
                             .arg(outcome.exitStatus)
                             .arg(engineMessage(outcome.consoleText)));
            // A failed run may still have written its result, so the viewer list is refreshed then
            // too.
            if (written && form1_) form1_->refreshFileListKeepingSelection();
            return;
        case EngineOutcome::Kind::Interrupted:
        case EngineOutcome::Kind::Lost: {
            QString text = outcome.kind == EngineOutcome::Kind::Interrupted
                               ? tr("velmc は終了状態を返さずに終わりました（Ctrl+C で止められたか、端末が閉じられました）。")
                               : tr("velmc の端末が開かなかったか、velmc の終わりを確かめられませんでした。");
            // The same freshness test decides which of the two sentences is added.
            text += u'\n' + (written ? tr("結果ファイル %1 は書かれています。").arg(record.resultFileName)
                                      : tr("結果ファイル %1 は書かれていません。").arg(record.resultFileName));
            warn(parent, text);
            if (written && form1_) form1_->refreshFileListKeepingSelection();
            return;
        }
    }
}

void Application::endProgram() const {
    if (endProgramHandler_) endProgramHandler_();
}

// Touching form2 creates the main menu before it is shown.
void Application::start() { form2().show(); }

}  // namespace velmora
