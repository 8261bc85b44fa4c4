/*
 * Builds the geometry dialog: a drawing, five entry boxes, OK, Cancel and a button that opens the
 * angle calculator. Beneath a rule, two labels show the skin distance and the field side at the
 * skin, recomputed through skinGeometry whenever any box changes. OK commits the five values to
 * the application's Module1 only after every check passes, then makes the menu's simulation step
 * available and hides. The calculator is Form4, which writes its angle back through
 * setIncidenceAngleText.
 */
#include "frontend/form3.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "formats/number_patterns.h"
#include "frontend/application.h"
#include "frontend/controls.h"
#include "frontend/drawings.h"
#include "frontend/form2.h"
#include "frontend/form4.h"
#include "frontend/skin_geometry.h"
#include "frontend/ui_common.h"

namespace velmora {

namespace {
// Every read of a box goes through here, so the live labels and OK interpret the same text the
// same way; the text reaches leadingNumber as UTF-8.
double lenientValue(const QLineEdit* box) { return leadingNumber(box->text().toStdString()); }
}  // namespace

// A tool window with only a title bar and a close button, and a fixed-size hint.
Form3::Form3(Application& application, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      application_(application) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("Geometry"));
    setWindowIcon(programIcon());

    auto* picture1 = new SetupPicture(SetupDrawingKind::Geometry, Qt::white, this);
    picture1->setObjectName(QStringLiteral("Picture1"));
    // Positions and sizes throughout are in twips and converted by ui::twipsRect.
    picture1->setGeometry(ui::twipsRect(1680, 120, 5055, 5895));

    const QString roundGothic = QStringLiteral("HG丸ｺﾞｼｯｸM-PRO");
    const QFont labelFont = ui::namedFont(roundGothic, 14.25);
    const QFont boxFont = ui::namedFont(QStringLiteral("Times New Roman"), 15.75);
    auto label = [&](const char* name, const QString& text, int left, int top) {
        ui::makeLabel(this, QString::fromLatin1(name), text, left, top, labelFont);
    };
    // Every entry box is 450 twips high; only the left, top and width vary.
    auto box = [&](const char* name, int left, int top, int width) {
        return ui::makeTextBox(this, QString::fromLatin1(name), left, top, width, 450, boxFont);
    };

    label("Label2", tr("均一水ファントム：40×40×20 cm"), 1800, 6120);
    label("Label1", tr("入射角度（θ）＝"), 2160, 6840);
    // Qt's default tab order follows creation order, so the angle box, the calculator button and
    // then FID, FSD, field size and couch thickness are reached in that order.
    text3_ = box("Text3", 4680, 6720, 1215);
    label("Label4", tr("度"), 6120, 6840);
    auto* command3 = ui::makeButton(this, QStringLiteral("Command3"), tr("計算する"), 6600,
                                    6720, 1575, 495, ui::namedFont(QStringLiteral("メイリオ"), 12),
                                    ui::kButtonYellow);
    label("Label14", tr("焦点 - 画像検出器距離（FID）＝"), 240, 7440);
    text1_ = box("Text1", 4680, 7320, 1215);
    label("Label15", QStringLiteral("cm"), 6120, 7440);
    label("Label12", tr("焦点 - 入射表面間距離（FSD）＝"), 120, 7920);
    text2_ = box("Text2", 4680, 7860, 1215);
    label("Label3", QStringLiteral("cm"), 6120, 7920);
    label("Label9", tr("照射野サイズ (at FID) ＝"), 1320, 8520);
    text4_ = box("Text4", 4680, 8400, 1335);
    label("Label10", tr("cm 正方形"), 6120, 8520);
    ui::makeLabel(this, QStringLiteral("Label13"), tr("（最大30 cm）"), 4680, 8880,
                  ui::namedFont(roundGothic, 12));
    label("Label5", tr("寝台の水等価厚 ＝"), 2040, 9360);
    text5_ = box("Text5", 4680, 9240, 1335);
    label("Label6", QStringLiteral("cm"), 6120, 9360);

    const QFont buttonFont = ui::namedFont(QStringLiteral("Times New Roman"), 18);
    auto* command1 = ui::makeButton(this, QStringLiteral("Command1"), QStringLiteral("OK"), 2640, 9960,
                                    1335, 495, buttonFont, ui::kButtonYellow);
    auto* command2 = ui::makeButton(this, QStringLiteral("Command2"), tr("Cancel"), 4680,
                                    9960, 1335, 495, buttonFont, ui::kButtonYellow);

    connect(command1, &QPushButton::clicked, this, &Form3::onCommand1Clicked);
    connect(command2, &QPushButton::clicked, this, &Form3::onCommand2Clicked);
    connect(command3, &QPushButton::clicked, this, &Form3::onCommand3Clicked);

    // Must run after all five boxes exist, because it connects their textChanged signals and
    // immediately reads them.
    buildComputedValues();
    ui::centreOnScreen(this);
}

namespace {
// The original dialog's client area is 8505 x 10755 twips; the computed
// values lie in an area below it.
constexpr int kOriginalHeightTwips = 10755;
// This adds 1080 twips below the upper layout, enough for the two computed lines at 10830 and
// 11280.
constexpr int kHeightTwips = 11835;
}  // namespace

void Form3::buildComputedValues() {
    ui::setFixedClientSize(this, 8505, kHeightTwips);
    const QFont small = ui::namedFont(QStringLiteral("HG丸ｺﾞｼｯｸM-PRO"), 10.5);
    // The engine measures the FSD to the couch's outer face, where the beam
    // enters the couch; the drawing above shows the distance to the skin.
    QLabel* reference = ui::makeLabel(this, QStringLiteral("FsdReference"), tr("（寝台の外面まで）"), 6480, 7950, small,
                                      QColor(0, 0, 160));
    reference->setToolTip(tr("velmc は FSD を中心線に沿って焦点から寝台の外面（ビームが寝台に入る面）まで測ります。"
                             "皮膚（ファントムの入射表面）はそこから寝台の厚さ T / cos θ だけ先にあります。"));

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("ComputedValuesRule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    // Starts 30 twips above the boundary and is 30 high, so it ends exactly where the upper layout
    // does; 240 plus 8025 leaves a 240-twip margin on each side of the 8505 width.
    rule->setGeometry(ui::twipsRect(240, kOriginalHeightTwips - 30, 8025, 30));
    skinDistance_ = ui::makeLabel(this, QStringLiteral("SkinDistance"), QString(), 360, 10830, small);
    fieldAtSkin_ = ui::makeLabel(this, QStringLiteral("FieldAtSkin"), QString(), 360, 11280, small);
    // Any change counts, including presetFields and the calculator's setIncidenceAngleText, so the
    // labels never lag behind the boxes.
    for (QLineEdit* box : {text1_, text2_, text3_, text4_, text5_})
        connect(box, &QLineEdit::textChanged, this, &Form3::updateComputedValues);
    updateComputedValues();
}

// Arguments go in the order angle, FID, FSD, field size, couch, which is text3_, text1_, text2_,
// text4_, text5_, not the numbering order. When skinGeometry gives nothing, both lines show a dash
// instead of a number.
void Form3::updateComputedValues() {
    const std::optional<SkinGeometry> skin =
        skinGeometry(lenientValue(text3_), lenientValue(text1_), lenientValue(text2_), lenientValue(text4_),
                     lenientValue(text5_));
    const auto centimetres = [](double value) { return QString::number(value, 'f', 2); };
    skinDistance_->setText(tr("焦点から皮膚までの距離（FSD + T / cos θ）＝ %1 cm")
                               .arg(skin ? centimetres(skin->skinDistanceCm) : QStringLiteral("—")));
    fieldAtSkin_->setText(tr("皮膚での照射野（中心線に垂直）＝ %1 cm 正方形")
                              .arg(skin ? centimetres(skin->fieldSideAtSkinCm) : QStringLiteral("—")));
    // The labels were created empty, so they are resized to fit each new text.
    skinDistance_->adjustSize();
    fieldAtSkin_->adjustSize();
}

// The angle is left blank, so OK refuses until an angle is typed or the calculator supplies one.
void Form3::presetFields() {
    text1_->setText(QStringLiteral("100"));
    text2_->setText(QStringLiteral("55"));
    text3_->clear();
    text4_->setText(QStringLiteral("20"));
    text5_->setText(QStringLiteral("1.5"));
}

// Setting the text fires textChanged, so the computed lines refresh as well.
void Form3::setIncidenceAngleText(const QString& text) { text3_->setText(text); }

// Checks run in order: emptiness, then finiteness. Module1 is written only after both pass, so a
// refusal leaves the previously confirmed geometry intact.
void Form3::onCommand1Clicked() {
    // Only emptiness is tested: a blank counts as filled, and no range is checked.
    for (const QLineEdit* box : {text1_, text2_, text3_, text4_, text5_}) {
        if (box->text().isEmpty()) {
            application_.warn(this, tr("未入力のデータがあります"));
            return;
        }
    }
    const double incidenceAngle = lenientValue(text3_);
    const double fid = lenientValue(text1_);
    const double fsd = lenientValue(text2_);
    const double fieldSize = lenientValue(text4_);
    const double couchThickness = lenientValue(text5_);
    // An exponent beyond the range of a double ("1E999") would reach the
    // engine as a word instead of a number.
    for (const double value : {incidenceAngle, fid, fsd, fieldSize, couchThickness}) {
        if (!std::isfinite(value)) {
            application_.warn(this, tr("数値が大きすぎます"));
            return;
        }
    }
    Module1& module1 = application_.module1();
    module1.incidenceAngle = incidenceAngle;
    module1.fid = fid;
    module1.fsd = fsd;
    module1.fieldSize = fieldSize;
    module1.couchThickness = couchThickness;

    // The step is enabled before hiding, so the menu already offers it when it becomes the active
    // window again.
    application_.form2().enableSimulationStep();
    hide();
}

// Only hides: Module1 is untouched and the boxes keep their text for the next opening.
void Form3::onCommand2Clicked() { hide(); }

// The calculator is cleared on every opening; raise and activate bring it forward even if it was
// already visible.
void Form3::onCommand3Clicked() {
    Form4& calculator = application_.form4();
    calculator.clearFields();
    calculator.show();
    calculator.raise();
    calculator.activateWindow();
}

void Form3::closeEvent(QCloseEvent* event) {
    // The title-bar close acts as Cancel; the window is discarded.
    event->accept();
    application_.discardWindow(this);
}

}  // namespace velmora
