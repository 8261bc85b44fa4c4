/*
 * Sets up and starts a simulation run: the photon count, the result file name, and the run options
 * (reference or track-length estimator, thread count). A live estimate of time and error is shown
 * below. The run options are saved to the application's QSettings on every change and restored on
 * construction. The estimate combines the spectrum file in the working folder, Module1's geometry
 * and a measured or benchmark rate. OK validates the name, the count and the spectrum, writes the
 * run parameter file, and builds the engine's arguments. It then attaches an EngineWatch when one
 * can be made, starts the engine through the launcher and hides.
 */
#include "frontend/form5.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QThread>

#include <cmath>

#include "formats/input_error.h"
#include "formats/number_patterns.h"
#include "formats/run_parameters.h"
#include "formats/shift_jis.h"
#include "frontend/application.h"
#include "frontend/controls.h"
#include "frontend/drawings.h"
#include "frontend/engine_watch.h"
#include "frontend/launch_checks.h"
#include "frontend/process_launcher.h"
#include "frontend/reasons.h"
#include "frontend/skin_geometry.h"
#include "frontend/ui_common.h"
#include "frontend/viewer_files.h"

namespace velmora {

namespace {
// Appended to the typed name both when its length is checked and when the run is recorded for the
// viewer.
const QString kResultExtension = QStringLiteral(".ddat");

// The original dialog's client area is 5715 x 4725 twips; the run options lie
// in an area below it.
constexpr int kOriginalHeightTwips = 4725;
// 7500 minus 4725 leaves 2775 twips for the rule, the two choices, the thread count and the
// estimate.
constexpr int kHeightTwips = 7500;

// The estimator is stored as "track-length" or "reference"; any other stored value, or none, reads
// back as the reference run.
const QString kEstimatorKey = QStringLiteral("launch/estimator");
const QString kThreadsKey = QStringLiteral("launch/threads");
}

// Checks, in order: path separators, control characters below 0x20 and DEL, whether the name plus
// extension converts to Shift_JIS, and the encoded length against kResultFileNameBytes. The
// extension counts toward the length, so "abc" is measured as the 8 bytes of "abc.ddat". Messages
// use Form5's translation context because this is a free function.
std::optional<QString> resultNameProblem(const QString& typedName) {
    if (typedName.contains(QLatin1Char('/')) || typedName.contains(QLatin1Char('\\')))
        return QCoreApplication::translate("velmora::Form5", "ファイル名に区切り記号（/ や \\）は使えません");
    for (const QChar character : typedName) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7F)
            return QCoreApplication::translate("velmora::Form5", "ファイル名に使えない文字が含まれています");
    }
    const std::optional<std::string> shiftJis = utf8ToShiftJis((typedName + kResultExtension).toStdString());
    if (!shiftJis) return QCoreApplication::translate("velmora::Form5", "ファイル名に使えない文字が含まれています");
    if (static_cast<int>(shiftJis->size()) > kResultFileNameBytes)
        return QCoreApplication::translate("velmora::Form5", "ファイル名が長すぎます（拡張子を含めて30バイトまで）");
    return std::nullopt;
}

// A full window with a system menu, not a tool window; the taller fixed size is set before any
// child is placed.
Form5::Form5(Application& application, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      application_(application) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(tr("Monte Carlo simulation"));
    setWindowIcon(programIcon());
    ui::setFixedClientSize(this, 5715, kHeightTwips);

    const QFont labelFont = ui::namedFont(QStringLiteral("HG丸ｺﾞｼｯｸM-PRO"), 12);
    const QFont boxFont = ui::namedFont(QStringLiteral("ＭＳ ゴシック"), 12);
    const QColor blue(0, 0, 255);

    ui::makeLabel(this, QStringLiteral("Label4"), tr("入射光子数（ヒストリー）"), 240, 480,
                  labelFont, blue);
    text2_ = ui::makeTextBox(this, QStringLiteral("Text2"), 3120, 360, 2295, 375, boxFont);
    ui::makeLabel(this, QStringLiteral("Label1"), tr("計算結果を保存するファイル名（拡張子なしで）"),
                  360, 960, labelFont, blue);
    text1_ = ui::makeTextBox(this, QStringLiteral("Text1"), 600, 1320, 4455, 375, boxFont);

    // The panel behind the five explanation lines.
    auto* label8 = new QLabel(this);
    label8->setObjectName(QStringLiteral("Label8"));
    label8->setGeometry(ui::twipsRect(600, 1920, 4455, 1935));
    label8->setFrameShape(QFrame::Box);
    label8->setAutoFillBackground(true);
    QPalette panelPalette = label8->palette();
    panelPalette.setColor(QPalette::Window, QColor(192, 255, 255));
    label8->setPalette(panelPalette);

    ui::makeLabel(this, QStringLiteral("Label3"), tr("これまでに設定した条件を基に"), 720, 2040,
                  labelFont);
    ui::makeLabel(this, QStringLiteral("Label6"), tr("一次線成分，散乱線成分に分離した"), 720,
                  2400, labelFont);
    ui::makeLabel(this, QStringLiteral("Label5"), tr("ファントム入射表面の吸収線量分布を"), 720,
                  2760, labelFont);
    ui::makeLabel(this, QStringLiteral("Label2"), tr("モンテカルロシミュレーションにより"), 720,
                  3120, labelFont);
    ui::makeLabel(this, QStringLiteral("Label7"), tr("計算します"), 720, 3480, labelFont);

    const QFont buttonFont = ui::namedFont(QStringLiteral("Times New Roman"), 14.25);
    auto* command1 = ui::makeButton(this, QStringLiteral("Command1"), QStringLiteral("OK"), 1200, 4080,
                                    1575, 495, buttonFont, ui::kButtonYellow);
    auto* command2 = ui::makeButton(this, QStringLiteral("Command2"), tr("Cancel"), 3000, 4080,
                                    1575, 495, buttonFont, ui::kButtonYellow);
    connect(command1, &QPushButton::clicked, this, &Form5::onCommand1Clicked);
    connect(command2, &QPushButton::clicked, this, &Form5::onCommand2Clicked);

    // Must follow the creation of text2_, whose textChanged it connects to the estimate.
    buildRunOptions();
    ui::centreOnScreen(this);
}

void Form5::buildRunOptions() {
    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("RunOptionsRule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    // The rule sits exactly on the boundary of the upper layout, spanning the width less 240-twip
    // margins.
    rule->setGeometry(ui::twipsRect(240, kOriginalHeightTwips, 5235, 30));

    const QFont font = ui::namedFont(QStringLiteral("メイリオ"), 10.5);
    ui::makeLabel(this, QStringLiteral("RunOptionsLabel"), tr("計算の方法"), 240, 4800, font, QColor(0, 0, 255));
    referenceRun_ = new QRadioButton(tr("基準計算（1 スレッド、基準の乱数列）"), this);
    referenceRun_->setObjectName(QStringLiteral("ReferenceRun"));
    referenceRun_->setToolTip(tr("velmc を従来どおりオプションなしで起動します。同じ入力からはいつも同じ結果ファイルになります。"));
    trackLengthRun_ = new QRadioButton(tr("トラック長推定（マルチコア、低ノイズ）"), this);
    trackLengthRun_->setObjectName(QStringLiteral("TrackLengthRun"));
    trackLengthRun_->setToolTip(
        tr("velmc --estimator track-length --threads N: 層を横切る光子の飛程ごとに線量を数えるので、"
           "同じ光子数でビンごとの雑音がずっと小さくなります。標準誤差のファイル（.unc.csv）も書きます。"));
    for (QRadioButton* button : {referenceRun_, trackLengthRun_}) button->setFont(font);
    referenceRun_->setGeometry(ui::twipsRect(360, 5130, 5200, 330));
    trackLengthRun_->setGeometry(ui::twipsRect(360, 5460, 5200, 330));

    threadsLabel_ = ui::makeLabel(this, QStringLiteral("ThreadsLabel"), tr("スレッド数"), 720, 5850, font);
    threads_ = new QSpinBox(this);
    threads_->setObjectName(QStringLiteral("Threads"));
    threads_->setFont(font);
    // Up to 256 threads; at 0 the box shows the special text with this machine's ideal thread
    // count.
    threads_->setRange(0, 256);
    // 0 is velmc's "all cores".
    threads_->setSpecialValueText(tr("全コア（%1）").arg(QThread::idealThreadCount()));
    threads_->setGeometry(ui::twipsRect(2160, 5800, 1800, 360));

    estimate_ = new QLabel(this);
    estimate_->setObjectName(QStringLiteral("Estimate"));
    estimate_->setFont(font);
    estimate_->setWordWrap(true);
    estimate_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    estimate_->setGeometry(ui::twipsRect(240, 6300, 5235, 1100));
    estimate_->setToolTip(
        tr("測定した速さからの目安です。時間は Enter を押して計算が始まってからのもので、光子数とスレッド数に、相対誤差は 1/√(光子数) と皮膚での照射野の面積の"
           "平方根に比例するとしています。基準になる測定は標準の条件（80 kV、2.5 mm Al、30°、FID 100 cm、FSD 55 cm、"
           "照射野 20 cm、寝台 1.5 cm）によるもので、この計算機で終わった計算の速さがあればそれを使います。"));

    // The choice of the last session.
    const QSettings& settings = application_.settings();
    // The choice and the count are restored before any connection exists, so restoring them
    // triggers no handler.
    const bool trackLength = settings.value(kEstimatorKey).toString() == QStringLiteral("track-length");
    (trackLength ? trackLengthRun_ : referenceRun_)->setChecked(true);
    threads_->setValue(settings.value(kThreadsKey, 0).toInt());

    // Radio buttons sharing a parent are mutually exclusive, so every switch toggles
    // referenceRun_; one connection covers both directions.
    connect(referenceRun_, &QRadioButton::toggled, this, &Form5::runOptionsChanged);
    connect(threads_, &QSpinBox::valueChanged, this, &Form5::runOptionsChanged);
    connect(text2_, &QLineEdit::textChanged, this, &Form5::updateEstimate);
    // Sets the enabled state of the thread controls, writes the restored choice back, and fills
    // the estimate once.
    runOptionsChanged();
}

// The thread count is passed even for a reference run, where its control is disabled.
RunOptions Form5::runOptions() const {
    RunOptions options;
    options.estimator = trackLengthRun_->isChecked() ? EngineEstimator::TrackLength : EngineEstimator::Reference;
    options.threads = threads_->value();
    return options;
}

// The thread count matters only for track length, so its controls follow that choice. Settings are
// saved here, without waiting for OK, so a cancelled dialog still remembers the choice.
void Form5::runOptionsChanged() {
    const bool trackLength = trackLengthRun_->isChecked();
    threads_->setEnabled(trackLength);
    threadsLabel_->setEnabled(trackLength);
    QSettings& settings = application_.settings();
    settings.setValue(kEstimatorKey, trackLength ? QStringLiteral("track-length") : QStringLiteral("reference"));
    settings.setValue(kThreadsKey, threads_->value());
    updateEstimate();
}

QString Form5::estimateText() const { return estimate_->text(); }

// A non-finite count is treated as 0. If the spectrum file exists, historiesForCount replaces the
// fallback. Any exception while reading it is swallowed, leaving the fallback in place.
void Form5::updateEstimate() {
    double photonCount = leadingNumber(text2_->text().toStdString());
    if (!std::isfinite(photonCount)) photonCount = 0;
    // The histories the spectrum in the folder gives; the count itself when
    // there is none yet.
    double histories = photonCountAsWritten(photonCount);
    try {
        const QString path = application_.workingFilePath(QString::fromLatin1(kSpectrumFileName));
        if (QFileInfo::exists(path))
            histories = static_cast<double>(
                historiesForCount(readSpectrumFile(QFile::encodeName(path).toStdString()), photonCount));
    } catch (const std::exception&) {
    }
    // Written as a negated comparison so that NaN also lands here, along with anything below one
    // history.
    if (!(histories >= 1)) {
        estimate_->setText(tr("この光子数ではヒストリーが計算されません。"));
        return;
    }
    const Module1& module1 = application_.module1();
    const std::optional<SkinGeometry> skin = skinGeometry(module1.incidenceAngle, module1.fid, module1.fsd,
                                                          module1.fieldSize, module1.couchThickness);
    // When the geometry yields no skin field, the area is 0.
    const double area = skin ? skin->fieldSideAtSkinCm * skin->fieldSideAtSkinCm : 0.0;
    const RunOptions options = runOptions();
    const RunEstimate estimate = estimateRun(options, histories, area, QThread::idealThreadCount(),
                                             benchCalibration(), application_.measuredRate(options));
    const QString threads = estimate.threadsUsed == 1 ? tr("1 スレッド") : tr("%1 スレッド").arg(estimate.threadsUsed);
    // Below 1 % the error gets two decimals, otherwise one: 0.0042 shows as 0.42 %, 0.031 as 3.1
    // %.
    estimate_->setText(tr("予想時間 約 %1（%2）\n中心の 0.1 cm ビンの相対誤差 約 %3 %")
                           .arg(durationText(estimate.seconds), threads,
                                QString::number(100 * estimate.relativeError, 'f',
                                                estimate.relativeError < 0.01 ? 2 : 1)));
}

// The name is emptied on every opening, so each run must be named anew.
void Form5::presetFields() {
    text1_->clear();
    text2_->setText(QStringLiteral("1000000000"));
}

// The order matters: name, name validity, finiteness, and spectrum with history count all pass
// before any file is written. A failure to write the parameter file stops before any launch.
void Form5::onCommand1Clicked() {
    const QString typedName = text1_->text();
    if (typedName.isEmpty()) {
        application_.warn(this, tr("計算結果保存ファイル名を入力して下さい"));
        return;
    }
    // A name the engine would cut, or that is no plain file name, would give a
    // result that never shows in the viewer: refused before anything is written.
    if (const std::optional<QString> problem = resultNameProblem(typedName)) {
        application_.warn(this, *problem);
        return;
    }
    const double photonCount = leadingNumber(text2_->text().toStdString());
    if (!std::isfinite(photonCount)) {
        application_.warn(this, tr("数値が大きすぎます"));
        return;
    }
    std::int64_t histories = 0;
    if (const std::optional<QString> problem = launchProblem(photonCount, histories)) {
        application_.warn(this, *problem);
        return;
    }

    const Module1& module1 = application_.module1();
    RunParameterInput input;
    input.incidenceAngle = module1.incidenceAngle;
    input.fid = module1.fid;
    input.fsd = module1.fsd;
    input.fieldSize = module1.fieldSize;
    input.couchThickness = module1.couchThickness;
    input.photonCount = photonCount;
    // The dereference relies on resultNameProblem having already converted the name plus
    // extension.
    input.resultNameShiftJis = *utf8ToShiftJis(typedName.toStdString());

    const QString parameterPath =
        application_.workingFilePath(QString::fromLatin1(kRunParameterFileName));
    try {
        writeRunParameterFile(QFile::encodeName(parameterPath).toStdString(), input);
    } catch (const InputError& error) {
        application_.warn(this, tr("%1 を書き込めませんでした。\n%2")
                                    .arg(QString::fromLatin1(kRunParameterFileName),
                                         localizedReason(error.reason())));
        return;
    }

    const RunOptions options = runOptions();
    EngineLaunch launch;
    launch.workingDirectory = application_.workingDirectory();
    for (const std::string& argument : engineArguments(options)) launch.arguments << QString::fromStdString(argument);
    // The engine is followed through a status folder; without one (no room in
    // the temporary folder) it runs as before, unfollowed.
    auto watch = std::make_unique<EngineWatch>();
    if (watch->isValid()) {
        launch.statusDirectory = watch->statusDirectory();
        launch.failureNote = tr("velmc は計算結果を書かずに止まりました。上のメッセージを確かめたら Enter キーを押して下さい"
                                "（この端末を閉じます）。");
    }
    EngineRunRecord record;
    record.resultFileName = typedName + kResultExtension;
    record.options = options;
    record.histories = static_cast<double>(histories);
    // Called with one history and zero area only to learn how many threads the options resolve to
    // on this machine; 0 becomes the machine's count there.
    record.threadsUsed = estimateRun(options, 1, 0, QThread::idealThreadCount()).threadsUsed;

    // Pending window messages run here; one of them may close this dialog.
    const QPointer<Form5> self(this);
    // After processEvents, this dialog may be gone. From here on only the local Application
    // reference and the guarded pointer are used; a destroyed dialog leaves self null for the
    // warning's parent and skips hide.
    Application& application = application_;
    QCoreApplication::processEvents();
    const LaunchResult result = application.launcher().startEngine(launch);
    if (!result.started) {
        application.warn(self, tr("%1 を起動できませんでした。\n%2")
                                   .arg(QString::fromLatin1(kEngineProgram), result.reason));
        return;
    }
    // The watch and the run record go to the application only when the engine was started with a
    // status folder.
    if (!launch.statusDirectory.isEmpty()) application.followEngine(std::move(watch), record);
    if (self) hide();
}

// Sets histories as an out-parameter even when it returns a problem. A missing or unreadable
// spectrum is reported before any count is considered.
std::optional<QString> Form5::launchProblem(double photonCount, std::int64_t& histories) const {
    const QString name = QString::fromLatin1(kSpectrumFileName);
    const QString path = application_.workingFilePath(name);
    if (!QFileInfo::exists(path)) {
        return tr("作業フォルダーに %1（X 線スペクトル）がありません。\n"
                  "メインメニューの「入射Ｘ線スペクトルの設定」で X-TUBEX を開き、「保存」を押して下さい。")
            .arg(name);
    }
    Spectrum spectrum;
    try {
        spectrum = readSpectrumFile(QFile::encodeName(path).toStdString());
    } catch (const InputError& error) {
        return tr("%1 を読めません。").arg(name) + u'\n' + readErrorDetail(error);
    }
    histories = historiesForCount(spectrum, photonCount);
    if (histories > 0) return std::nullopt;
    // The message quotes the typed text and how it was read in scientific form; a comma in the
    // text adds a hint on how to write the number.
    QString problem = tr("入射光子数「%1」は %2 と読まれ、このスペクトルでは 1 個のヒストリーも計算されません。")
                          .arg(text2_->text(), QString::fromStdString(formatScientificPattern(photonCount, 2)));
    if (text2_->text().contains(QLatin1Char(',')))
        problem += u'\n' + tr("数字の区切りのコンマは使えません（1000000 または 1E6 のように入力して下さい）。");
    return problem;
}

// Cancel only hides: the typed name, the count and the saved run options remain.
void Form5::onCommand2Clicked() { hide(); }

// Closing from the title bar discards the window through Application, while Cancel only hides it.
void Form5::closeEvent(QCloseEvent* event) {
    event->accept();
    application_.discardWindow(this);
}

}  // namespace velmora
