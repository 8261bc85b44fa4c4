// The application shell: owns the shared state and the five windows. A window
// is created the first time anything touches it and then kept, shown or
// hidden; a window closed by its title-bar button is discarded and the next
// touch creates it afresh.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "frontend/module1.h"
#include "frontend/run_estimate.h"

class QSettings;
class QWidget;

namespace velmora {

class Form1;
class Form2;
class Form3;
class Form4;
class Form5;
class ProcessLauncher;
class EngineWatch;
struct EngineOutcome;

// A launched engine as the front end remembers it while it runs.
struct EngineRunRecord {
    QString resultFileName;  // with ".ddat"
    RunOptions options;
    double histories = 0;  // the histories the spectrum gives for the count
    int threadsUsed = 1;
    qint64 launchedMs = 0;  // set by followEngine
};

class Application {
    Q_DECLARE_TR_FUNCTIONS(velmora::Application)

public:
    using WarningHandler = std::function<void(QWidget* parent, const QString& text)>;
    using EndProgramHandler = std::function<void()>;
    using NoticeHandler = std::function<void(QWidget* parent, const QString& text)>;

    // `workingDirectory` is the study folder: the hand-over files live there and
    // the started programs run there.
    Application(ProcessLauncher& launcher, QString workingDirectory);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Module1& module1() { return module1_; }
    ProcessLauncher& launcher() { return launcher_; }
    const QString& workingDirectory() const { return workingDirectory_; }
    QString workingFilePath(const QString& fileName) const;

    // Touching a window creates it if needed.
    Form1& form1();
    Form2& form2();
    Form3& form3();
    Form4& form4();
    Form5& form5();

    // Called by a dialog whose title-bar close button was used.
    void discardWindow(QWidget* window);

    // The standard warning box; replaceable so that tests can read the text.
    void warn(QWidget* parent, const QString& text) const;
    void setWarningHandler(WarningHandler handler) { warningHandler_ = std::move(handler); }

    // An information box (an engine has finished); replaceable like warn.
    void inform(QWidget* parent, const QString& text) const;
    void setNoticeHandler(NoticeHandler handler) { noticeHandler_ = std::move(handler); }

    // What the program remembers between sessions (the launch dialog's run
    // options, the speeds of finished runs). By default the user's settings;
    // tests give a file of their own.
    QSettings& settings();
    void setSettingsFile(const QString& path);

    // Follows a launched engine until it ends, then tells the operator how it
    // ended: the result written and the time it took, or the engine's message.
    void followEngine(std::unique_ptr<EngineWatch> watch, EngineRunRecord record);
    int enginesFollowed() const { return static_cast<int>(engineWatches_.size()); }

    // The speed this installation measured for a kind of run, if any.
    std::optional<RateMeasurement> measuredRate(const RunOptions& options);

    // Ends the program at once; by default the event loop is left.
    void endProgram() const;
    void setEndProgramHandler(EndProgramHandler handler) { endProgramHandler_ = std::move(handler); }

    // Start-up: the main menu is loaded and shown.
    void start();

private:
    void engineFinished(EngineWatch* watch, const EngineRunRecord& record, const EngineOutcome& outcome);
    void rememberRate(const EngineRunRecord& record, const EngineOutcome& outcome);
    QWidget* noticeParent();

    ProcessLauncher& launcher_;
    QString workingDirectory_;
    Module1 module1_;
    WarningHandler warningHandler_;
    EndProgramHandler endProgramHandler_;
    NoticeHandler noticeHandler_;
    std::unique_ptr<QSettings> settings_;
    std::vector<std::unique_ptr<EngineWatch>> engineWatches_;
    bool closingDown_ = false;

    QPointer<Form1> form1_;
    QPointer<Form2> form2_;
    QPointer<Form3> form3_;
    QPointer<Form4> form4_;
    QPointer<Form5> form5_;
};

}  // namespace velmora
