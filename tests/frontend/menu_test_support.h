// Shared pieces of the main-menu and dialog tests: a stand-in for the process
// launcher and a study folder with an application whose warnings and program
// end are captured instead of blocking or exiting.
#pragma once

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "frontend/application.h"
#include "frontend/process_launcher.h"

#ifndef VELMORA_FIXTURE_DIR
#error "the menu tests need VELMORA_FIXTURE_DIR"
#endif

namespace velmora::testing {

// The spectrum X-TUBEX leaves when "Save" is pressed (80 kV, 2.5 mm Al).
inline QString fixtureSpectrumPath() { return QStringLiteral(VELMORA_FIXTURE_DIR "/B_TUBEX.dat"); }

// Stands in for X-TUBEX and the terminal with velmc. By default the spectrum
// tool saves the fixture spectrum into the study folder, as the real tool does
// when "Save" is pressed.
class StubLauncher : public ProcessLauncher {
public:
    LaunchResult startSpectrumTool(const QString& workingDirectory) override {
        spectrumStartDirectories << workingDirectory;
        if (onSpectrumTool) {
            onSpectrumTool(workingDirectory);
        } else if (spectrumResult.started) {
            QFile::remove(QDir(workingDirectory).filePath(QStringLiteral("B_TUBEX.dat")));
            QFile::copy(fixtureSpectrumPath(), QDir(workingDirectory).filePath(QStringLiteral("B_TUBEX.dat")));
        }
        return spectrumResult;
    }
    LaunchResult startEngine(const EngineLaunch& launch) override {
        engineStartDirectories << launch.workingDirectory;
        engineLaunches.push_back(launch);
        if (onEngine) onEngine(launch);
        return engineResult;
    }

    QStringList spectrumStartDirectories;
    QStringList engineStartDirectories;
    std::vector<EngineLaunch> engineLaunches;
    LaunchResult spectrumResult = LaunchResult::success();
    LaunchResult engineResult = LaunchResult::success();
    std::function<void(const QString&)> onSpectrumTool;
    std::function<void(const EngineLaunch&)> onEngine;
};

// What the console wrapper leaves when velmc ends: its console text, then
// its exit status ("interrupted" when it had none).
inline void writeEngineEnd(const EngineLaunch& launch, const QByteArray& status, const QByteArray& console) {
    const QDir folder(launch.statusDirectory);
    for (const auto& [name, bytes] : {std::pair{kEngineConsoleFile, console}, std::pair{kEngineStatusFile, status}}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write the engine's status");
        file.write(bytes);
    }
}

// An application over a fresh, empty study folder, with settings of its own.
struct Study {
    QTemporaryDir folder;
    QTemporaryDir settingsFolder;
    StubLauncher launcher;
    std::unique_ptr<Application> application;
    QStringList warnings;
    QStringList notices;
    int programEnds = 0;

    Study() { application = makeApplication(folder.path()); }

    std::unique_ptr<Application> makeApplication(const QString& directory) {
        auto app = std::make_unique<Application>(launcher, directory);
        app->setWarningHandler([this](QWidget*, const QString& text) { warnings << text; });
        app->setNoticeHandler([this](QWidget*, const QString& text) { notices << text; });
        app->setEndProgramHandler([this] { ++programEnds; });
        app->setSettingsFile(settingsFolder.filePath(QStringLiteral("velmora.ini")));
        return app;
    }

    QString path(const QString& fileName) const { return folder.filePath(fileName); }
};

template <typename Control>
Control* control(QWidget& window, const char* name) {
    auto* found = window.findChild<Control*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("control %s not found in %s", name, qPrintable(window.objectName()));
    return found;
}

inline QPushButton* button(QWidget& window, const char* name) { return control<QPushButton>(window, name); }
inline QLineEdit* textBox(QWidget& window, const char* name) { return control<QLineEdit>(window, name); }

inline void click(QWidget& window, const char* buttonName) {
    QTest::mouseClick(button(window, buttonName), Qt::LeftButton);
}

}  // namespace velmora::testing
