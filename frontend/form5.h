// Form5, "Monte Carlo simulation": photon count and result-file name; OK writes
// "Phantom.dat" from them and the confirmed geometry, then starts the engine.
// Below the original dialog: the choice between the reference run and the
// track-length estimator on several threads, with a live estimate of the run
// time and of a central bin's relative error.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/run_estimate.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace velmora {

class Application;

// Why a typed result-file name cannot be used, or nothing when it can. The
// engine keeps 30 bytes of the name with its extension, in Shift_JIS, and the
// name becomes a file in the study folder.
std::optional<QString> resultNameProblem(const QString& typedName);

class Form5 : public QWidget {
    Q_OBJECT
public:
    explicit Form5(Application& application, QWidget* parent = nullptr);

    // The main menu's presets, put in each time it opens the dialog. The run
    // options are not among them: they are remembered between sessions.
    void presetFields();

    RunOptions runOptions() const;
    // The estimate as it stands under the options (for the tests and the
    // README's figures).
    QString estimateText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onCommand1Clicked();  // OK
    void onCommand2Clicked();  // Cancel
    void buildRunOptions();
    void runOptionsChanged();
    void updateEstimate();
    // What the engine would refuse at once (no spectrum, a count that runs no
    // history): the warning, or nothing. Gives the histories that will run.
    std::optional<QString> launchProblem(double photonCount, std::int64_t& histories) const;

    Application& application_;
    QLineEdit* text1_ = nullptr;  // result-file name without extension
    QLineEdit* text2_ = nullptr;  // number of incident photons
    QRadioButton* referenceRun_ = nullptr;
    QRadioButton* trackLengthRun_ = nullptr;
    QSpinBox* threads_ = nullptr;
    QLabel* threadsLabel_ = nullptr;
    QLabel* estimate_ = nullptr;
};

}  // namespace velmora
