// Layout and handlers of the X-TUBEX window.
#include "tools/xtubex/xtubex_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "formats/input_error.h"

#include "tools/xtubex/attenuation.h"
#include "tools/xtubex/spectrum_file.h"
#include "tools/xtubex/spectrum_plot.h"
#include "frontend/reasons.h"

namespace velmora::xtubex {
namespace {

// Gives the stem of the widgets' object names: addNumberRow appends "Edit" and "Message", so
// TubeVoltage yields "tubeVoltageEdit" and "tubeVoltageMessage". A value outside the listed
// enumerators gets "field".
const char* objectNameOf(BeamField field) {
    switch (field) {
        case BeamField::TubeVoltage: return "tubeVoltage";
        case BeamField::AnodeAngle: return "anodeAngle";
        case BeamField::Ripple: return "ripple";
        case BeamField::Aluminium: return "aluminium";
        case BeamField::Copper: return "copper";
        case BeamField::ExtraFilterThickness: return "extraFilter";
    }
    return "field";
}

// Returns a pointer to the BeamSettings member a field fills, so recompute can store any accepted
// value with the single line settings.*memberOf(field) = value; Copper writes copperMm, for
// example. A value outside the listed enumerators maps to tubeVoltageKV.
double BeamSettings::*memberOf(BeamField field) {
    switch (field) {
        case BeamField::TubeVoltage: return &BeamSettings::tubeVoltageKV;
        case BeamField::AnodeAngle: return &BeamSettings::anodeAngleDeg;
        case BeamField::Ripple: return &BeamSettings::ripplePercent;
        case BeamField::Aluminium: return &BeamSettings::aluminiumMm;
        case BeamField::Copper: return &BeamSettings::copperMm;
        case BeamField::ExtraFilterThickness: return &BeamSettings::extraFilterMm;
    }
    return &BeamSettings::tubeVoltageKV;
}

// The name of a field in the window's language.
QString fieldName(BeamField field) {
    switch (field) {
        case BeamField::TubeVoltage: return XTubexWindow::tr("管電圧");
        case BeamField::AnodeAngle: return XTubexWindow::tr("ターゲット角");
        case BeamField::Ripple: return XTubexWindow::tr("リプル");
        case BeamField::Aluminium: return XTubexWindow::tr("Al フィルター");
        case BeamField::Copper: return XTubexWindow::tr("Cu フィルター");
        case BeamField::ExtraFilterThickness: return XTubexWindow::tr("追加フィルター");
    }
    return {};
}

// Only the unit "deg" is replaced, by the degree sign; any other unit string is shown as it is,
// read as Latin-1, so "mm" stays "mm".
QString unitText(const FieldLimits& limits) {
    return QString(limits.unit) == "deg" ? QStringLiteral("°") : QString::fromLatin1(limits.unit);
}

// Why a field's text was refused, in the window's language.
QString refusal(BeamField field, const std::string& text, const FieldCheck& check) {
    // Problem::None returns an empty string, so recompute's setText clears a message left from
    // earlier input. A problem value not listed here falls back to the checker's own English
    // message.
    const FieldLimits limits = limitsOf(field);
    switch (check.problem) {
        case FieldCheck::Problem::None: return {};
        case FieldCheck::Problem::Empty: return XTubexWindow::tr("数値を入力して下さい。");
        case FieldCheck::Problem::NotANumber:
            return XTubexWindow::tr("「%1」は数値ではありません。").arg(QString::fromStdString(text));
        case FieldCheck::Problem::Negative: return XTubexWindow::tr("厚さは負にできません。");
        case FieldCheck::Problem::OutOfRange:
            // Fills in the field's name, its limits and its unit. A tube voltage outside its
            // limits, for example, names the field, then the minimum and maximum from limitsOf,
            // then the unit from unitText.
            return XTubexWindow::tr("%1 は %2 から %3 %4 の範囲で入れて下さい。")
                .arg(fieldName(field))
                .arg(limits.minimum)
                .arg(limits.maximum)
                .arg(unitText(limits));
    }
    return QString::fromStdString(check.message);
}

// Why no spectrum could be computed: the model's reasons in the window's language.
QString modelReason(const std::string& reason) {
    // The model's reasons are matched as exact English strings. Any wording that differs from
    // these four, even slightly, is passed on to localizedReason instead.
    if (reason == "The filtration absorbs the whole beam.") return XTubexWindow::tr("フィルターがビーム全体を吸収します。");
    if (reason == "half-value layer beyond 1 km") return XTubexWindow::tr("半価層が 1 km を超えます。");
    if (reason == "tube voltage above the TASMICS table") return XTubexWindow::tr("管電圧が TASMICS の表の範囲を超えています。");
    if (reason == "The spectrum holds no photons.") return XTubexWindow::tr("スペクトルに光子がありません。");
    return localizedReason(reason);
}

// Enter and keypad Enter press the push button that has the focus, as Space
// does, like the buttons of the study's other windows.
class EnterPressesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    // Enter on a push button is always consumed, even when the button is disabled or the key is
    // auto-repeating. So holding Enter clicks only once, and a disabled button ignores it. All
    // other events go on to the default filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QPushButton*>(watched);
            if (button != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                if (!key->isAutoRepeat() && button->isEnabled()) button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Shows a dash until recompute writes the first figure. The text can be selected with the mouse so
// that values can be copied.
QLabel* figureLabel(const char* objectName) {
    auto* label = new QLabel("–");
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Rows are added in a fixed order, and that order is the order of inputs_, which recompute walks.
// The signals are connected only after every widget exists. The closing recompute fills the plot
// and the figures for the default settings before the window is shown.
XTubexWindow::XTubexWindow(const SpectrumModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setWindowTitle(QStringLiteral("X-TUBEX"));
    setObjectName("XTubexWindow");

    // Left: the beam settings, each with its unit and a message next to it.
    auto* beamBox = new QGroupBox(tr("管球とフィルター"));
    auto* grid = new QGridLayout(beamBox);
    grid->setColumnStretch(3, 1);
    // The fields start with the values of a default BeamSettings, the same object recompute starts
    // from on every pass.
    const BeamSettings defaults;
    addNumberRow(grid, 0, BeamField::TubeVoltage, tr("管電圧"), QString::number(defaults.tubeVoltageKV));
    addNumberRow(grid, 1, BeamField::AnodeAngle, tr("ターゲット角"), QString::number(defaults.anodeAngleDeg));
    addNumberRow(grid, 2, BeamField::Ripple, tr("リプル"), QString::number(defaults.ripplePercent));
    addNumberRow(grid, 3, BeamField::Aluminium, tr("付加 Al"), QString::number(defaults.aluminiumMm));
    addNumberRow(grid, 4, BeamField::Copper, tr("付加 Cu"), QString::number(defaults.copperMm));

    grid->addWidget(new QLabel(tr("追加フィルター")), 5, 0);
    extraFilterBox_ = new QComboBox;
    extraFilterBox_->setObjectName("extraFilterMaterial");
    extraFilterBox_->addItem(tr("なし"));
    // Index 0 is "none", so the materials occupy indices 1 and up. This is why recompute and the
    // index-change handler test for index > 0.
    for (const auto& label : extraFilterLabels()) extraFilterBox_->addItem(QString::fromStdString(label));
    grid->addWidget(extraFilterBox_, 5, 1);
    // The thickness edit is stored in inputs_ like the other fields. It starts disabled to match
    // the combo box's initial "none", and recompute skips disabled edits.
    extraFilterEdit_ = addNumberRow(grid, 6, BeamField::ExtraFilterThickness, tr("  厚さ"), "0");
    extraFilterEdit_->setEnabled(false);

    auto* windowNote = new QLabel(tr("付加フィルターは管球の 0.8 mm Be 窓に加わります。"));
    windowNote->setWordWrap(true);
    windowNote->setStyleSheet("color: #555555;");
    grid->addWidget(windowNote, 7, 0, 1, 4);

    saveButton_ = new QPushButton(tr("保存"));
    saveButton_->setObjectName("saveButton");
    saveButton_->setToolTip(tr("%1 を作業フォルダーに書きます").arg(kSpectrumFileName));
    auto* aboutButton = new QPushButton(tr("X-TUBEX について"));
    aboutButton->setObjectName("aboutButton");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton_);
    buttons->addWidget(aboutButton);
    buttons->addStretch(1);

    statusLabel_ = new QLabel;
    statusLabel_->setObjectName("statusLabel");
    statusLabel_->setWordWrap(true);

    // A fixed width, so that messages appearing next to the fields never move the plot.
    auto* leftPanel = new QWidget;
    leftPanel->setFixedWidth(480);
    auto* left = new QVBoxLayout(leftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(beamBox);
    left->addLayout(buttons);
    left->addWidget(statusLabel_);
    left->addStretch(1);

    // Right: the plot, and the beam's figures below it.
    plot_ = new SpectrumPlot;
    auto* figuresBox = new QGroupBox(tr("線質"));
    auto* figures = new QGridLayout(figuresBox);
    meanEnergyValue_ = figureLabel("meanEnergyValue");
    hvlAluminiumValue_ = figureLabel("hvlAluminiumValue");
    hvlCopperValue_ = figureLabel("hvlCopperValue");
    airKermaValue_ = figureLabel("airKermaValue");
    figures->addWidget(new QLabel(tr("平均エネルギー")), 0, 0);
    figures->addWidget(meanEnergyValue_, 0, 1);
    figures->addWidget(new QLabel(tr("100 cm での空気カーマ")), 0, 2);
    figures->addWidget(airKermaValue_, 0, 3);
    figures->addWidget(new QLabel(tr("第 1 / 第 2 半価層（Al）")), 1, 0);
    figures->addWidget(hvlAluminiumValue_, 1, 1);
    figures->addWidget(new QLabel(tr("第 1 / 第 2 半価層（Cu）")), 1, 2);
    figures->addWidget(hvlCopperValue_, 1, 3);
    figures->setColumnStretch(1, 1);
    figures->setColumnStretch(3, 1);
    figures->setHorizontalSpacing(14);

    auto* right = new QVBoxLayout;
    right->addWidget(plot_, 1);
    right->addWidget(figuresBox);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(leftPanel, 0);
    layout->addLayout(right, 1);

    // Every change of text recomputes the beam, so typing "120" computes first for "1" and then
    // for "12".
    for (const auto& input : inputs_) connect(input.edit, &QLineEdit::textChanged, this, &XTubexWindow::recompute);
    // Changing the material does not change any edit's text, so the handler enables or disables
    // the thickness edit and then recomputes explicitly.
    connect(extraFilterBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        extraFilterEdit_->setEnabled(index > 0);
        recompute();
    });
    connect(saveButton_, &QPushButton::clicked, this, &XTubexWindow::save);
    connect(aboutButton, &QPushButton::clicked, this, &XTubexWindow::showAbout);
    auto* enter = new EnterPressesButtons(this);
    // Only these two buttons get the Enter behaviour; the line edits keep Qt's default key
    // handling.
    for (QPushButton* button : {saveButton_, aboutButton}) button->installEventFilter(enter);

    recompute();
    resize(1060, 600);
}

// Places the label in column 0, the edit in column 1, the unit in column 2 and the message in
// column 3, the column the constructor stretches. The tooltip states the field's range.
QLineEdit* XTubexWindow::addNumberRow(QGridLayout* grid, int row, BeamField field, const QString& label,
                                      const QString& defaultText) {
    const QString name = objectNameOf(field);
    auto* edit = new QLineEdit(defaultText);
    edit->setObjectName(name + "Edit");
    edit->setAlignment(Qt::AlignRight);
    edit->setMaximumWidth(90);
    const FieldLimits limits = limitsOf(field);
    edit->setToolTip(tr("%1 ～ %2 %3").arg(limits.minimum).arg(limits.maximum).arg(unitText(limits)));
    auto* message = new QLabel;
    message->setObjectName(name + "Message");
    message->setWordWrap(true);
    message->setStyleSheet("color: #b00020;");
    const QString unit = unitText(limits);
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(new QLabel(unit), row, 2);
    grid->addWidget(message, row, 3);
    inputs_.push_back({field, edit, message});
    return edit;
}

// Starts from a fresh default BeamSettings on every pass, so a disabled field contributes its
// default value. Each enabled edit is checked, and its message and red border are set to match the
// result.
void XTubexWindow::recompute() {
    BeamSettings settings;
    bool allValid = true;
    for (const auto& input : inputs_) {
        if (!input.edit->isEnabled()) {
            input.message->clear();
            input.edit->setStyleSheet({});
            continue;
        }
        const std::string text = input.edit->text().toStdString();
        const FieldCheck check = checkField(input.field, text);
        input.message->setText(refusal(input.field, text, check));
        // An accepted field is one whose check carries a value. An empty optional means refusal,
        // which draws the red border and blocks the computation.
        input.edit->setStyleSheet(check.value ? QString() : QString("border: 1px solid #b00020;"));
        if (check.value) {
            settings.*memberOf(input.field) = *check.value;
        } else {
            allValid = false;
        }
    }
    // When the material is "none", the thickness is forced to 0 whatever the disabled edit still
    // contains.
    if (extraFilterBox_->currentIndex() > 0) {
        settings.extraFilter = extraFilterBox_->currentText().toStdString();
    } else {
        settings.extraFilterMm = 0;
    }

    // On invalid input, shownBeam_, shownSettings_, the plot and the figures are left untouched,
    // so the last valid spectrum stays on screen. Saving is blocked until the input is valid
    // again.
    if (!allValid) {
        saveButton_->setEnabled(false);
        showStatus(tr("入力を受け付けません。表示しているのは最後に正しかった入力のスペクトルです。"), true);
        return;
    }
    // computeBeam may throw. Both members are assigned only after it returns, so shownBeam_ and
    // shownSettings_ always describe the same beam.
    try {
        Beam beam = model_.computeBeam(settings);
        shownBeam_ = std::move(beam);
        shownSettings_ = settings;
    } catch (const std::exception& error) {
        saveButton_->setEnabled(false);
        showStatus(tr("スペクトルを計算できません: %1").arg(modelReason(error.what())), true);
        return;
    }

    // Mean energy and air kerma are shown with 1 decimal, the aluminium half-value layers with 2
    // and the copper ones with 3; 3.1 mm Al, for example, reads "3.10".
    const BeamQuality& quality = shownBeam_->quality;
    plot_->setSpectrum(shownBeam_->spectrum, settings.tubeVoltageKV);
    meanEnergyValue_->setText(QString("%1 keV").arg(quality.meanEnergyKeV, 0, 'f', 1));
    hvlAluminiumValue_->setText(
        QString("%1 / %2 mm").arg(quality.hvl1MmAl, 0, 'f', 2).arg(quality.hvl2MmAl, 0, 'f', 2));
    hvlCopperValue_->setText(
        QString("%1 / %2 mm").arg(quality.hvl1MmCu, 0, 'f', 3).arg(quality.hvl2MmCu, 0, 'f', 3));
    airKermaValue_->setText(QString("%1 µGy/mAs").arg(quality.airKermaMicroGyPerMAs, 0, 'f', 1));
    // This is the only place that re-enables saving, and it clears any earlier error message.
    saveButton_->setEnabled(true);
    showStatus({}, false);
}

namespace {
// A failed write's reason: the file's error in the window's language.
QString saveReason(const std::exception& error) {
    // An InputError is shown as its file name followed by its translated reason; any other
    // exception shows only its translated what() text.
    if (const auto* input = dynamic_cast<const InputError*>(&error)) {
        return QStringLiteral("%1: %2").arg(QString::fromStdString(input->file()), localizedReason(input->reason()));
    }
    return localizedReason(std::string(error.what()));
}
}  // namespace

void XTubexWindow::save() {
    // Returns without writing when no beam has been computed yet or when the last recompute failed
    // and disabled the button.
    if (!shownBeam_ || !shownSettings_ || !saveButton_->isEnabled()) return;
    try {
        // The file name is relative, so it lands in the process's current working directory. The
        // success message shows that directory with the platform's separators.
        writeSpectrumFile(kSpectrumFileName, *shownSettings_, *shownBeam_);
        showStatus(tr("%1 を %2 に保存しました。").arg(kSpectrumFileName, QDir::toNativeSeparators(QDir::currentPath())),
                   false);
    } catch (const std::exception& error) {
        showStatus(tr("保存できません: %1").arg(saveReason(error)), true);
    }
}

void XTubexWindow::showStatus(const QString& text, bool isError) {
    // Errors are shown in red and other messages in green; an empty text clears the line.
    statusLabel_->setStyleSheet(isError ? "color: #b00020;" : "color: #1b5e20;");
    statusLabel_->setText(text);
}

QString XTubexWindow::aboutText() {
    return tr("<h3>X-TUBEX</h3>"
              "<p>線量計算のためのタングステンターゲットの X 線スペクトルを <tt>%1</tt> に書きます: "
              "0.5 keV ビンごとのフルエンスを、最大のビンに対する % で表します。</p>"
              "<p><b>スペクトル:</b> TASMICS &ndash; A. M. Hernandez and J. M. Boone, "
              "&ldquo;Tungsten anode spectral model using interpolating cubic splines: unfiltered "
              "x-ray spectra from 20 kV to 640 kV&rdquo;, Med. Phys. 41(4), 042101 (2014). "
              "1 kV ごとの列の間は線形に補間し、管球の窓は 0.8 mm Be です。</p>"
              "<p><b>照合とリプル:</b> TASMIP &ndash; J. M. Boone and J. A. Seibert, "
              "&ldquo;An accurate method for computer-generating tungsten anode x-ray spectra "
              "from 30 to 140 kV&rdquo;, Med. Phys. 24(11), 1661&ndash;1670 (1997).</p>"
              "<p><b>ターゲット角:</b> タングステン中のヒール効果の自己吸収の経験式（12&deg; のターゲットを基準）。</p>"
              "<p><b>減弱:</b> xraylib の全断面積。<b>空気カーマと半価層:</b> "
              "NIST SRD 126 の乾燥空気の質量エネルギー吸収係数（Hubbell &amp; Seltzer）。</p>")
        .arg(kSpectrumFileName);
}

QString XTubexWindow::startFailureText(const std::exception& error) {
    // The exception text is decoded with the local 8-bit encoding before it is placed in the
    // translated message.
    return tr("X-TUBEX を起動できません: %1").arg(QString::fromLocal8Bit(error.what()));
}

void XTubexWindow::showAbout() { QMessageBox::about(this, tr("X-TUBEX について"), aboutText()); }

}  // namespace velmora::xtubex
