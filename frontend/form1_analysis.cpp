// The result viewer's area of analysis, below the original window: how the
// loaded file was scored and where its skin lies, the mean over a dragged
// rectangle, the highest 1 cm² mean, absolute dose, the relative-error map
// and the exports.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "formats/dose_map_export.h"
#include "formats/input_error.h"
#include "formats/number_patterns.h"
#include "frontend/controls.h"
#include "frontend/dose_plot.h"
#include "frontend/form1.h"
#include "frontend/module1.h"
#include "frontend/reasons.h"
#include "frontend/ui_common.h"
#include "frontend/uncertainty_map.h"
#include "frontend/viewer_load.h"
#include "frontend/viewer_surface.h"

namespace velmora {

namespace {

// The original window's client area ends at 705 pixels; the analysis area
// lies below it.
constexpr int kAnalysisTop = 708;
// Together with kAnalysisTop this leaves 3 pixels above and 3 below the area: the band is 176
// pixels from 705 to 881, and the area spans 708 to 878, 170 pixels.
constexpr int kAnalysisHeight = kViewerAnalysisHeight - 6;

// Every label and group in the analysis area uses this named font at 9 points; the action buttons
// use the same face at 10.
QFont analysisFont() { return ui::namedFont(QStringLiteral("メイリオ"), 9); }

// Makes a read-only value label whose text can be selected and copied with the mouse, top-left
// aligned so multi-line results start at the group's top.
QLabel* valueLabel(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(analysisFont());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Adding 0.0 turns a negative zero into a positive one, so a bin edge at zero prints as "0.0" and
// not "-0.0"; one decimal suits the 0.1 cm bins.
QString centimetres(double value) { return QString::number(value + 0.0, 'f', 1); }

// Standard errors use the scientific pattern with argument 1, where valueText uses 3 for the
// values.
QString errorText(double value) { return QString::fromStdString(formatScientificPattern(value, 1)); }

}  // namespace

// Must run after the window has its width and after picture1_, label24_, the read-out boxes and
// readoutErrors_ exist: the geometry reads width(), the marks are children of picture1_, and
// updateAbsoluteDose writes to those widgets.
void Form1::buildAnalysisArea() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("AnalysisArea"));
    area->setGeometry(8, kAnalysisTop, width() - 16, kAnalysisHeight);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The stretch factors 26:24:21:22:11 share the row's width among the five groups, so the file
    // info group gets a quarter and the buttons about a tenth.
    row->addWidget(buildFileInfoGroup(), 26);
    row->addWidget(buildAreaGroup(), 24);
    row->addWidget(buildPeakGroup(), 21);
    row->addWidget(buildAbsoluteGroup(), 22);
    row->addWidget(buildActionsGroup(), 11);

    // The marks on the map: the dragged rectangle dashed, the peak square solid.
    selectionMark_ = new RectangleOverlay(Qt::white, Qt::DashLine, picture1_);
    selectionMark_->setObjectName(QStringLiteral("SelectionMark"));
    peakMark_ = new RectangleOverlay(QColor(255, 255, 255), Qt::SolidLine, picture1_);
    peakMark_->setObjectName(QStringLiteral("PeakMark"));
    connect(picture1_, &DrawingSurface::mousePressed, this, &Form1::mapPressed);
    connect(picture1_, &DrawingSurface::mouseDragged, this, &Form1::mapDragged);
    // Fills every label with its empty-state text; updateAbsoluteDose also runs updateAreaValues
    // and updatePeak, so this pair covers all four value labels.
    showLoadedInfo();
    updateAbsoluteDose();
}

QWidget* Form1::buildFileInfoGroup() {
    auto* group = new QGroupBox(tr("このファイルの計算"));
    group->setFont(analysisFont());
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 4, 6, 4);
    fileInfo_ = valueLabel("FileInfo");
    fileInfo_->setWordWrap(true);
    layout->addWidget(fileInfo_);
    layout->addStretch(1);
    return group;
}

QWidget* Form1::buildAreaGroup() {
    auto* group = new QGroupBox(tr("範囲の平均（マップ上をドラッグ）"));
    group->setFont(analysisFont());
    group->setToolTip(tr("線量分布をかいた後、マップ上でマウスの左ボタンを押したまま動かすと、その長方形の平均を表示します。"
                         "標準誤差はビンの標準誤差を独立として合わせたものです。トラック長推定では隣り合うビンが同じ光子の飛跡を"
                         "共有するので、真の標準誤差はこれより大きくなります（標準の条件で 1 cm² のとき約 1.2–1.8 倍、"
                         "2 cm 角で約 1.4–2.3 倍。velmora-region-error で測定）。"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 4, 6, 4);
    areaValues_ = valueLabel("AreaValues");
    layout->addWidget(areaValues_);
    layout->addStretch(1);
    return group;
}

QWidget* Form1::buildPeakGroup() {
    auto* group = new QGroupBox(tr("最大の 1 cm² 平均（総線量）"));
    group->setFont(analysisFont());
    group->setToolTip(tr("10 × 10 ビン（1 cm × 1 cm）の平均総線量が最大になる位置を 0.1 cm きざみで探したものです。"
                         "マップは Y = 0 について対称なので、Y の符号を変えた位置も同じ値です。雑音の大きい結果では、"
                         "多くの位置の最大であるため真の値より高めに出ます。"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 4, 6, 4);
    peakValues_ = valueLabel("PeakValues");
    layout->addWidget(peakValues_);
    showPeak_ = new QCheckBox(tr("マップに示す"));
    showPeak_->setObjectName(QStringLiteral("ShowPeak"));
    showPeak_->setFont(analysisFont());
    // The peak mark is on by default; toggling only re-places or hides the marks and leaves the
    // peak's numbers unchanged.
    showPeak_->setChecked(true);
    connect(showPeak_, &QCheckBox::toggled, this, &Form1::updateOverlays);
    layout->addWidget(showPeak_);
    layout->addStretch(1);
    return group;
}

QWidget* Form1::buildAbsoluteGroup() {
    auto* group = new QGroupBox(tr("絶対線量"));
    group->setFont(analysisFont());
    auto* layout = new QGridLayout(group);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setVerticalSpacing(3);
    absoluteDose_ = new QCheckBox(tr("空気カーマから mGy で表示"));
    absoluteDose_->setObjectName(QStringLiteral("AbsoluteDose"));
    absoluteDose_->setFont(analysisFont());
    absoluteDose_->setToolTip(tr("一次線の空中の空気カーマ K を入れると、読み取り・範囲・最大 1 cm²・出力を mGy で表します。"
                                 "K を述べた距離から FSD（寝台の外面）まで逆二乗で移します。マップの色分けと限界値は相対値のままです。"));
    layout->addWidget(absoluteDose_, 0, 0, 1, 4);

    auto* kermaLabel = new QLabel(tr("K ="));
    kermaLabel->setFont(analysisFont());
    layout->addWidget(kermaLabel, 1, 0);
    kermaValue_ = new QLineEdit;
    kermaValue_->setObjectName(QStringLiteral("KermaValue"));
    kermaValue_->setFont(analysisFont());
    kermaValue_->setAlignment(Qt::AlignRight);
    layout->addWidget(kermaValue_, 1, 1);
    auto* kermaUnit = new QLabel(QStringLiteral("mGy"));
    kermaUnit->setFont(analysisFont());
    layout->addWidget(kermaUnit, 1, 2);

    kermaPoint_ = new QComboBox;
    kermaPoint_->setObjectName(QStringLiteral("KermaPoint"));
    kermaPoint_->setFont(analysisFont());
    kermaPoint_->addItem(tr("FSD で"));
    kermaPoint_->addItem(tr("基準点で"));
    kermaPoint_->setToolTip(tr("K を測った点: FSD（寝台の外面）か、焦点から下の距離にある基準点"
                               "（たとえば装置の示す患者照射基準点）"));
    layout->addWidget(kermaPoint_, 2, 0, 1, 2);
    kermaDistance_ = new QLineEdit;
    kermaDistance_->setObjectName(QStringLiteral("KermaDistance"));
    kermaDistance_->setFont(analysisFont());
    kermaDistance_->setAlignment(Qt::AlignRight);
    kermaDistance_->setToolTip(tr("焦点から基準点までの距離"));
    layout->addWidget(kermaDistance_, 2, 2);
    auto* distanceUnit = new QLabel(QStringLiteral("cm"));
    distanceUnit->setFont(analysisFont());
    layout->addWidget(distanceUnit, 2, 3);

    kermaResult_ = valueLabel("KermaResult");
    kermaResult_->setWordWrap(true);
    layout->addWidget(kermaResult_, 3, 0, 1, 4);
    layout->setRowStretch(4, 1);

    connect(absoluteDose_, &QCheckBox::toggled, this, &Form1::updateAbsoluteDose);
    connect(kermaValue_, &QLineEdit::textChanged, this, &Form1::updateAbsoluteDose);
    connect(kermaDistance_, &QLineEdit::textChanged, this, &Form1::updateAbsoluteDose);
    // Any change of the check box, K, the distance or the measuring point recomputes the factor
    // and re-renders every value in the new unit.
    connect(kermaPoint_, &QComboBox::currentIndexChanged, this, &Form1::updateAbsoluteDose);
    return group;
}

QWidget* Form1::buildActionsGroup() {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 8, 0, 4);
    const QFont font = ui::namedFont(QStringLiteral("メイリオ"), 10);
    // The position and size passed here are replaced once the layout below places the button; only
    // the minimum height of 34 set in the loop stays in force.
    errorMapButton_ = ui::makeButton(group, QStringLiteral("ErrorMapButton"), tr("相対誤差マップ…"), 0, 0, 100, 100, font,
                                     ui::kButtonYellow);
    errorMapButton_->setToolTip(tr("総線量の相対標準誤差を、線量分布と同じ 11 色でかきます（標準誤差のファイルがあるとき）。"));
    exportButton_ = ui::makeButton(group, QStringLiteral("ExportButton"), tr("出力…"), 0, 0, 100, 100, font,
                                   ui::kButtonYellow);
    exportButton_->setToolTip(tr("線量分布・プロファイルの画像（PNG）、全ビン・中心行の表（CSV、UTF-8）、"
                                 "全ビンの配列（NumPy .npz、MetaImage .mhd）"));
    for (QPushButton* button : {errorMapButton_, exportButton_}) {
        button->setMinimumHeight(34);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    connect(errorMapButton_, &QPushButton::clicked, this, &Form1::showErrorMap);
    connect(exportButton_, &QPushButton::clicked, this, &Form1::showExportMenu);
    return group;
}

// The unit follows milliGrayPerUnit_ alone: set means mGy, unset means the relative value per 1 Gy
// of air kerma, shown as Gy.
QString Form1::unitText() const { return milliGrayPerUnit_ ? QStringLiteral("mGy") : QStringLiteral("Gy"); }

// Scales by K at the FSD when it is set, else by 1. For example a relative 0.5 with K = 2.0 mGy
// prints as 1.000E+00 mGy, and without K as 5.000E-01 Gy.
QString Form1::valueText(double relativeValue) const {
    return QString::fromStdString(formatScientificPattern(relativeValue * milliGrayPerUnit_.value_or(1.0), 3));
}

void Form1::showLoadedInfo() {
    // A file counts as loaded while loadedFileName_ is non-empty; the error map needs standard
    // errors, while the exports need only the file.
    const bool loaded = !loadedFileName_.isEmpty();
    const bool withErrors = !loadedStandardErrors_.empty();
    errorMapButton_->setEnabled(withErrors);
    exportButton_->setEnabled(loaded);
    if (!loaded) {
        fileInfo_->setText(tr("結果ファイルを読み込むと、その計算の条件を示します。"));
        return;
    }
    QStringList lines;
    // The estimator text comes from the matching uncertainty file; with none, the line says
    // nothing was recorded.
    if (loadedEstimator_ == "track-length") {
        lines << tr("推定法: トラック長（多コア）");
    } else if (loadedEstimator_ == "analog") {
        lines << tr("推定法: アナログ（多コア）");
    } else {
        lines << tr("推定法: 記録なし（基準計算はアナログ）");
    }
    lines << tr("採点層: 水、入射表面から 0–2 mm");
    if (loadedSkin_) {
        lines << tr("焦点から皮膚まで: %1 cm").arg(QString::number(loadedSkin_->skinDistanceCm, 'f', 2));
        lines << tr("皮膚での照射野: %1 cm 正方形").arg(QString::number(loadedSkin_->fieldSideAtSkinCm, 'f', 2));
    }
    // The source file of the errors is named as the loaded file with ".unc.csv" appended.
    lines << (withErrors ? tr("標準誤差: %1.unc.csv から").arg(loadedFileName_)
                         : tr("標準誤差: なし（基準計算には標準誤差のファイルがありません）"));
    fileInfo_->setText(lines.join(QLatin1Char('\n')));
}

QString Form1::regionText(const RegionMean& mean) const {
    // The mean goes through valueText, which scales it; the error is scaled here separately so
    // both share the unit printed at the line's end.
    const double scale = milliGrayPerUnit_.value_or(1.0);
    const auto line = [&](const QString& name, const ComponentMean& component) {
        QString text = name + QLatin1Char(' ') + valueText(component.mean);
        // A negative standard error marks a component without one, and then no "±" part is
        // printed.
        if (component.standardError >= 0) text += QStringLiteral(" ± ") + errorText(component.standardError * scale);
        return text + QLatin1Char(' ') + unitText();
    };
    return QStringList{line(tr("総線量"), mean.total), line(tr("一次線"), mean.primary), line(tr("散乱線"), mean.scatter)}
        .join(QLatin1Char('\n'));
}

// The track-length estimator's bins share photon tracks: the errors of a mean
// taken as independent are its smaller end.
QString Form1::lowerBoundNote() const {
    // Empty unless both hold: the note only matters where errors exist and the estimator shares
    // tracks across bins.
    if (loadedEstimator_ != "track-length" || loadedStandardErrors_.empty()) return {};
    return QLatin1Char('\n') + tr("± はビンを独立とした値（真の値はこれより大）");
}

// Also the entry point used by mapPressed and mapDragged on each mouse event, so text and dashed
// mark follow the drag live.
void Form1::selectRect(const MapRect& rect) {
    selectedRect_ = rect;
    updateAreaValues();
    updateOverlays();
}

void Form1::updateAreaValues() {
    // Without a rectangle or a loaded file the label shows the hint on how to drag.
    if (!selectedRect_ || loadedFileName_.isEmpty()) {
        areaValues_->setText(tr("線量分布をかいた後、マップ上を\nドラッグして範囲を選びます。"));
        return;
    }
    const MapRect& rect = *selectedRect_;
    // The mean is taken over the doses in module1_ and, where present, the loaded standard errors
    // of the same bins.
    const RegionMean mean = regionMean(DoseGridView(module1_), loadedStandardErrors_, rect);
    // The lower Y bound comes from the last row and the upper from the first, because rows run
    // downward on the map; the bin count ends the first line.
    const QString extent = tr("X %1 … %2 cm、Y %3 … %4 cm（%5 ビン）")
                               .arg(centimetres(columnLeftCm(rect.firstColumn)), centimetres(columnRightCm(rect.lastColumn)),
                                    centimetres(rowBottomCm(rect.lastRow)), centimetres(rowTopCm(rect.firstRow)))
                               .arg(rect.bins());
    areaValues_->setText(extent + QLatin1Char('\n') + regionText(mean) + lowerBoundNote());
}

void Form1::updatePeak() {
    if (!peak_) {
        peakValues_->setText(tr("結果ファイルを読み込むと示します。"));
        return;
    }
    const MapRect& rect = peak_->rect;
    const QString where = tr("X %1 … %2 cm、Y %3 … %4 cm")
                              .arg(centimetres(columnLeftCm(rect.firstColumn)), centimetres(columnRightCm(rect.lastColumn)),
                                   centimetres(rowBottomCm(rect.lastRow)), centimetres(rowTopCm(rect.firstRow)));
    // Same layout as the area text but without a bin count, since the peak square is always 10 ×
    // 10 bins.
    peakValues_->setText(where + QLatin1Char('\n') + regionText(peak_->mean) + lowerBoundNote());
}

void Form1::updateAbsoluteDose() {
    // !(kerma > 0) below also rejects NaN, and isfinite rejects infinity, so any text that yields
    // no positive finite number leaves the relative mode.
    const double kerma = leadingNumber(kermaValue_->text().toStdString());
    const std::optional<double> previous = milliGrayPerUnit_;
    const bool atReference = kermaPoint_->currentIndex() == 1;
    const double distance = leadingNumber(kermaDistance_->text().toStdString());
    // The distance only matters for a reference point, so its box is enabled just when that entry
    // is chosen.
    kermaDistance_->setEnabled(atReference);
    // Cleared first so that every branch except the last leaves the viewer in relative mode.
    milliGrayPerUnit_.reset();
    QString result;
    if (!absoluteDose_->isChecked()) {
        result = tr("表示は FSD での一次線空気カーマ 1.0 Gy あたりの相対値（Gy）です。");
    } else if (!loadedFsd_) {
        result = tr("結果ファイルを読み込むと使えます。");
    } else if (!(kerma > 0) || !std::isfinite(kerma)) {
        result = tr("空気カーマ K を mGy で入れて下さい。");
    } else if (atReference && (!(distance > 0) || !std::isfinite(distance))) {
        result = tr("焦点から基準点までの距離を cm で入れて下さい。");
    } else {
        // At the FSD the entered K is used as it stands; at a reference point it is moved to the
        // loaded file's FSD before use.
        const double atFsd = atReference ? airKermaAtFsd(kerma, distance, *loadedFsd_) : kerma;
        milliGrayPerUnit_ = atFsd;
        result = tr("FSD（%1 cm）での K = %2 mGy。読み取り・範囲・出力は mGy です。")
                     .arg(QString::number(*loadedFsd_, 'f', 1), QString::number(atFsd, 'g', 4));
    }
    kermaResult_->setText(result);
    label24_->setText(unitText());
    label24_->adjustSize();
    // Values on show in another unit go; the next mouse move shows them anew.
    if (milliGrayPerUnit_ != previous) {
        text8_->clear();
        text9_->clear();
        text10_->clear();
        for (QLabel* label : readoutErrors_) label->clear();
    }
    // The area and peak texts are re-rendered at once in the new unit, unlike the read-out.
    updateAreaValues();
    updatePeak();
}

void Form1::updateOverlays() {
    // Marks show only over a drawn map of a loaded file; otherwise both are hidden, even when a
    // rectangle or peak is still stored.
    const bool drawn = module1_.mapDrawn != 0 && !loadedFileName_.isEmpty();
    const auto place = [](RectangleOverlay* mark, const MapRect& rect) {
        // The outline runs between the pixels of the first and last bins, rounded to whole pixels,
        // then is raised above the map drawing.
        const QPointF topLeft = plot::mapPixel(rect.firstColumn, rect.firstRow);
        const QPointF bottomRight = plot::mapPixel(rect.lastColumn, rect.lastRow);
        mark->outline(qRound(topLeft.x()), qRound(topLeft.y()), qRound(bottomRight.x()), qRound(bottomRight.y()));
        mark->show();
        mark->raise();
    };
    if (drawn && selectedRect_) place(selectionMark_, *selectedRect_); else selectionMark_->hide();
    if (drawn && peak_ && showPeak_->isChecked()) place(peakMark_, peak_->rect); else peakMark_->hide();
}

namespace {
// The map bin under a pixel, kept inside the map.
std::pair<int, int> mapBinAt(QPointF pixel) {
    // The pixel becomes map units and is rounded to the nearest bin, then clamped to columns 1 to
    // kResultXBins and the map's row range, so a drag past the edge pins to the border bin.
    const QPointF unit = plot::mapUnit(pixel);
    return {std::clamp(static_cast<int>(std::lround(unit.x())), 1, kResultXBins),
            std::clamp(static_cast<int>(std::lround(unit.y())), kMapFirstRow, kMapLastRow)};
}
}  // namespace

void Form1::mapPressed(QPointF pixel, Qt::MouseButton button) {
    // Areas are chosen on the drawn map of the loaded file, as the read-out works.
    if (button != Qt::LeftButton || module1_.mapDrawn == 0 || loadedFileName_.isEmpty()) return;
    dragStart_ = mapBinAt(pixel);
    // A press alone selects the single bin under the cursor; dragging then grows the rectangle
    // from this corner.
    selectRect(mapRectBetween(dragStart_->first, dragStart_->second, dragStart_->first, dragStart_->second));
}

void Form1::mapDragged(QPointF pixel, Qt::MouseButtons buttons) {
    // Dragging extends the selection only while the left button is held after a recorded press on
    // a drawn map.
    if (!(buttons & Qt::LeftButton) || !dragStart_ || module1_.mapDrawn == 0) return;
    const auto [column, row] = mapBinAt(pixel);
    selectRect(mapRectBetween(dragStart_->first, dragStart_->second, column, row));
}

void Form1::showErrorMap() {
    if (loadedStandardErrors_.empty()) return;
    // The QPointer turns null once the window is destroyed, so a new one is made; otherwise the
    // open window is refilled and brought forward.
    if (errorMap_.isNull()) {
        errorMap_ = new UncertaintyMapWindow(this);
    }
    errorMap_->showResult(loadedFileName_, DoseGridView(module1_), loadedStandardErrors_);
    errorMap_->show();
    errorMap_->raise();
    errorMap_->activateWindow();
}

void Form1::showExportMenu() {
    QMenu menu(this);
    // Each entry pairs the menu text, used again as the save dialog's title, with its file filter
    // and the Form1 save member that writes the file.
    struct Item {
        QString text;
        QString filter;
        QString (Form1::*save)(const QString&) const;
    };
    const Item items[] = {
        {tr("線量分布の画像（PNG）…"), QStringLiteral("PNG (*.png)"), &Form1::saveMapImage},
        {tr("プロファイルの画像（PNG）…"), QStringLiteral("PNG (*.png)"), &Form1::saveProfileImage},
        {tr("全ビンの表（CSV）…"), QStringLiteral("CSV (*.csv)"), &Form1::saveGridCsv},
        {tr("中心行の表（CSV）…"), QStringLiteral("CSV (*.csv)"), &Form1::saveProfileCsv},
        {tr("全ビンの配列（NumPy .npz）…"), QStringLiteral("NumPy (*.npz)"), &Form1::saveNumPyArchive},
        {tr("全ビンの画像データ（MetaImage .mhd）…"), QStringLiteral("MetaImage (*.mhd)"), &Form1::saveMetaImages},
    };
    for (const Item& item : items) {
        QAction* action = menu.addAction(item.text);
        // The item is captured by value, so the lambda keeps its own text, filter and member
        // pointer.
        connect(action, &QAction::triggered, this, [this, item] { exportWith(item.text, item.filter, item.save); });
    }
    // The menu opens just below the button and exec blocks until an entry is chosen or the menu is
    // dismissed.
    menu.exec(exportButton_->mapToGlobal(QPoint(0, exportButton_->height())));
}

namespace {

// The arrays of the loaded result for the array exports; in the absolute mode
// every dose and error multiplied by K at the FSD, and the description says so.
DoseMapArrays exportArrays(const QByteArray& resultPath, std::optional<double> milliGrayPerUnit) {
    // The arrays are read anew from the loaded file's path, with a description naming the program
    // and its version.
    DoseMapArrays maps = readDoseMap(resultPath.toStdString(), "Velmora " VELMORA_VERSION);
    if (milliGrayPerUnit) {
        // Doses and their standard errors alike are multiplied in place, in float, so every array
        // shares the mGy unit.
        for (std::vector<float>* values :
             {&maps.total, &maps.primary, &maps.scatter, &maps.totalSe, &maps.primarySe, &maps.scatterSe}) {
            for (float& value : *values) value = static_cast<float>(value * *milliGrayPerUnit);
        }
        maps.meta.addString("dose_unit", "mGy (total, primary, scatter and their _se): the relative dose times the "
                                         "primary air kerma in free air at the FSD given in the viewer");
        maps.meta.addNumber("air_kerma_at_fsd_mgy", *milliGrayPerUnit);
    }
    return maps;
}

// The stem of a chosen file name: without ".npz" or ".mhd".
std::string stemOf(const QString& path) {
    // Strips either suffix in any letter case, so "map.NPZ" and "map.mhd" both give the stem
    // "map"; the stem is then encoded as a local file name.
    QString stem = path;
    for (const QString suffix : {QStringLiteral(".npz"), QStringLiteral(".mhd")}) {
        if (stem.endsWith(suffix, Qt::CaseInsensitive)) stem.chop(suffix.size());
    }
    return QFile::encodeName(stem).toStdString();
}

QString arrayExport(const QByteArray& resultPath, std::optional<double> milliGrayPerUnit, const QString& path,
                    ExportFormats formats) {
    // An InputError yields its reason(), any other std::exception its what(); success returns an
    // empty text, as the save members promise.
    try {
        writeDoseMapExports(stemOf(path), exportArrays(resultPath, milliGrayPerUnit), formats);
    } catch (const InputError& error) {
        return QString::fromStdString(error.reason());
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

}  // namespace

QString Form1::saveNumPyArchive(const QString& path) const {
    if (loadedFileName_.isEmpty()) return tr("結果ファイルが読み込まれていません");
    // Only the NumPy form is written, from the same arrays as the MetaImage export.
    return arrayExport(loadedPathBytes_, milliGrayPerUnit_, path, ExportFormats{true, false});
}

QString Form1::saveMetaImages(const QString& path) const {
    if (loadedFileName_.isEmpty()) return tr("結果ファイルが読み込まれていません");
    return arrayExport(loadedPathBytes_, milliGrayPerUnit_, path, ExportFormats{false, true});
}

void Form1::exportWith(const QString& title, const QString& filter, QString (Form1::*save)(const QString&) const) {
    // An empty path means the dialog was cancelled, and nothing is written.
    const QString path = QFileDialog::getSaveFileName(this, title, QString(), filter);
    if (path.isEmpty()) return;
    const QString error = (this->*save)(path);
    // A failing save's reason is passed through localizedReason and shown with the chosen path.
    if (!error.isEmpty()) warn(tr("保存できません。\nファイル: %1\n理由: %2").arg(path, localizedReason(error)));
}

}  // namespace velmora
