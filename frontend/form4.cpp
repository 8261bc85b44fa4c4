/*
 * Converts the two tube angulations into the incidence angle of the central axis and hands the
 * result to the geometry dialog. incidenceAngleDegrees does the arithmetic. The dialog reads α and
 * β, refuses empty or non-finite input, and shows θ. The same text is sent to Form3 through
 * setIncidenceAngleText. Form3 calls clearFields each time it opens the calculator.
 */
#include "frontend/form4.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "formats/number_patterns.h"
#include "frontend/application.h"
#include "frontend/controls.h"
#include "frontend/form3.h"
#include "frontend/ui_common.h"

namespace velmora {

namespace {
// The same rounded constant is used in both directions, so for β = 0 the result is exactly α. With
// α = 30, atan(tan α) gives back the radians that 30 became, and those convert back to 30.
constexpr double kCalculatorPi = 3.14159;
}

// Both angles enter only through sin² and cos, so negative angulations give the same θ as positive
// ones. Example: α = β = 30 gives numerator √(0.25 + 0.1875) ≈ 0.661 and denominator 0.75, so θ ≈
// 41.4°. Beyond 90° the denominator turns negative and atan returns a negative angle.
double incidenceAngleDegrees(double raoLaoDegrees, double cranioCaudalDegrees) {
    const double alpha = raoLaoDegrees * kCalculatorPi / 180;
    const double beta = cranioCaudalDegrees * kCalculatorPi / 180;
    const double lateral = std::cos(alpha) * std::sin(beta);
    const double numerator = std::sqrt(std::sin(alpha) * std::sin(alpha) + lateral * lateral);
    const double denominator = std::cos(beta) * std::cos(alpha);
    const double theta = std::atan(numerator / denominator);
    return theta / kCalculatorPi * 180;
}

Form4::Form4(Application& application, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      application_(application) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(tr("入射角度計算"));
    const QFont defaultFont = ui::namedFont(QStringLiteral("メイリオ"), 12);
    setFont(defaultFont);
    // The client area is fixed at 6990 by 4365 twips.
    ui::setFixedClientSize(this, 6990, 4365);

    const QFont headingFont = ui::namedFont(QStringLiteral("メイリオ"), 14.25);
    const QFont boxFont = ui::namedFont(QStringLiteral("Times New Roman"), 14.25);
    const QFont buttonFont = ui::namedFont(QStringLiteral("Times New Roman"), 14.25);

    ui::makeLabel(this, QStringLiteral("Label3"), tr("管球傾斜角度"), 2520, 240, headingFont);
    ui::makeLabel(this, QStringLiteral("Label1"), QStringLiteral("RAO / LAO"), 1320, 840, defaultFont);
    ui::makeLabel(this, QStringLiteral("Label2"), tr("Cranio-caudal"), 4080, 840, defaultFont);
    text1_ = ui::makeTextBox(this, QStringLiteral("Text1"), 1440, 1320, 975, 495, boxFont);
    ui::makeLabel(this, QStringLiteral("Label4"), tr("度"), 2640, 1440, defaultFont);
    text2_ = ui::makeTextBox(this, QStringLiteral("Text2"), 4320, 1320, 975, 495, boxFont);
    ui::makeLabel(this, QStringLiteral("Label5"), tr("度"), 5400, 1440, defaultFont);
    command1_ = ui::makeButton(this, QStringLiteral("Command1"), QStringLiteral("O K"), 2760, 2040, 1455,
                               615, buttonFont, ui::kButtonYellow);
    ui::makeLabel(this, QStringLiteral("Label6"), tr("Ｘ線中心軸入射角度"), 2160, 2880,
                  headingFont);
    text3_ = ui::makeTextBox(this, QStringLiteral("Text3"), 2760, 3480, 1215, 495,
                             ui::namedFont(QStringLiteral("Times New Roman"), 15.75));
    ui::makeLabel(this, QStringLiteral("Label7"), tr("度"), 4080, 3600, defaultFont);
    command2_ = ui::makeButton(this, QStringLiteral("Command2"), tr("Exit"), 5400, 3600, 1215,
                               495, buttonFont, ui::kButtonYellow);

    // Keyboard path: α, Enter, β, Enter, then "O K".
    connect(text1_, &QLineEdit::returnPressed, this, [this] { text2_->setFocus(); });
    // Enter in β moves the focus to the compute button rather than computing directly.
    connect(text2_, &QLineEdit::returnPressed, this, [this] { command1_->setFocus(); });
    connect(command1_, &QPushButton::clicked, this, &Form4::onCommand1Clicked);
    connect(command2_, &QPushButton::clicked, this, &Form4::onCommand2Clicked);

    ui::centreOnScreen(this);
}

// Focus returns to α so typing can start at once.
void Form4::clearFields() {
    text1_->clear();
    text2_->clear();
    text3_->clear();
    text1_->setFocus();
}

// Both boxes must be non-empty before any reading. Emptiness is the only input check before the
// finiteness test.
void Form4::onCommand1Clicked() {
    if (text1_->text().isEmpty() || text2_->text().isEmpty()) {
        application_.warn(this, tr("傾斜角度を入力して下さい"));
        return;
    }
    const double alpha = leadingNumber(text1_->text().toStdString());
    const double beta = leadingNumber(text2_->text().toStdString());
    // Only an exponent beyond the range of a double gets here unfinished; the
    // angle of an infinite rotation is undefined.
    if (!std::isfinite(alpha) || !std::isfinite(beta)) {
        application_.warn(this, tr("数値が大きすぎます"));
        return;
    }
    // One string serves both the θ box and Form3, so the geometry dialog receives exactly the text
    // shown here.
    const QString thetaText =
        QString::fromStdString(formatFixedPattern(incidenceAngleDegrees(alpha, beta), 1, 1));
    text3_->setText(thetaText);
    application_.form3().setIncidenceAngleText(thetaText);
    // Focus moves to Exit, leaving the result in view.
    command2_->setFocus();
}

// Hiding keeps the value already sent to Form3.
void Form4::onCommand2Clicked() { hide(); }

// Closing from the title bar discards the window through Application, unlike Exit, which only
// hides it.
void Form4::closeEvent(QCloseEvent* event) {
    event->accept();
    application_.discardWindow(this);
}

}  // namespace velmora
