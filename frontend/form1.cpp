/*
 * Builds and runs the dose viewer window: a file list of the working directory, the header of the
 * selected result file, the dose map with legend and editable band limits, the profile and a
 * cursor readout with standard errors. The map and profile areas also offer PNG or CSV export
 * through context menus. The build functions place controls at fixed twip positions. The loaded
 * grid lives in the shared Module1, whose mapDrawn flag gates the readout. Selecting a file shows
 * its header and enables OK; loadDoses enables the map button, and drawMapAndProfiles fills the
 * limits, enables redraw and sets mapDrawn.
 */
#include "frontend/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <cmath>
#include <exception>

#include "formats/input_error.h"
#include "formats/number_patterns.h"
#include "formats/shift_jis.h"
#include "frontend/controls.h"
#include "frontend/dose_plot.h"
#include "frontend/module1.h"
#include "frontend/reasons.h"
#include "frontend/ui_common.h"
#include "frontend/viewer_files.h"
#include "frontend/viewer_load.h"
#include "frontend/viewer_surface.h"

namespace velmora {

namespace {

using ui::px;

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QString kMeiryo = QStringLiteral("メイリオ");
const QString kTimes = QStringLiteral("Times New Roman");
const QString kMsGothic = QStringLiteral("ＭＳ ゴシック");
const QString kMsPGothic = QStringLiteral("ＭＳ Ｐゴシック");

// The window's client area in pixels. Its outer size is 18210 x 10665 twips;
// the client area holds every control, the lowest ending at 10455 twips.
constexpr int kClientWidth = 1206;
// 705 pixels hold the controls built here, and kViewerAnalysisHeight adds room for the analysis
// area.
constexpr int kClientHeight = 705 + kViewerAnalysisHeight;
constexpr int kAreaBorder = 2;

// Band-limit boxes and the labels after them, band 1 first.
constexpr std::array<const char*, plot::kBandCount> kLimitBoxNames = {
    "Text1", "Text6", "Text7", "Text13", "Text14", "Text15",
    "Text16", "Text17", "Text19", "Text20", "Text21"};
// Both arrays are indexed by band, so a band's box and its label share an index; band 1 sits at
// the top of the column.
constexpr std::array<const char*, plot::kBandCount> kLimitTildeNames = {
    "Label2", "Label1", "Label37", "Label38", "Label39", "Label40",
    "Label41", "Label42", "Label43", "Label48", "Label49"};

// Where a list entry keeps the bytes of its file name.
constexpr int kNameBytesRole = Qt::UserRole;


// The rectangle shape around the note: a red border two pixels wide.
class RectangleShape : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The rectangle is pulled in by one pixel because a two-pixel pen is centred on the path; on
    // the widget's edge, half of it would be clipped.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Only a position is given, so adjustSize fits the label to its text and font once both are set.
// The colour goes through the palette's WindowText role.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int leftTwips,
                  int topTwips, const QFont& font, const QColor& colour = Qt::black) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->move(px(leftTwips), px(topTwips));
    label->adjustSize();
    return label;
}

// Every button of this window gets the same yellow face, with its rectangle given in twips as for
// the other helpers.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, QRect twips,
                        const QFont& font) {
    return ui::makeButton(parent, QString::fromLatin1(name), text, twips.x(), twips.y(), twips.width(),
                          twips.height(), font, ui::kButtonYellow);
}

// The Base role is the background of the text field, so it sets the box colour.
QLineEdit* makeTextBox(QWidget* parent, const char* name, QRect twips, const QFont& font,
                       const QColor& background) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    box->setFont(font);
    box->setAlignment(Qt::AlignCenter);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, background);
    box->setPalette(palette);
    return box;
}

// A picture area: a sunken two-pixel frame with the drawing surface inside.
DrawingSurface* makeArea(QWidget* parent, const char* name, QRect twips, const QColor& background) {
    // The frame takes the whole rectangle, and the surface sits kAreaBorder pixels in on each
    // side, smaller by twice that in each direction. The surface is returned because drawing and
    // mouse signals belong to it; the frame is its parent.
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name) + QStringLiteral("Frame"));
    frame->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    frame->setGeometry(ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    const QSize inner(px(twips.width()) - 2 * kAreaBorder, px(twips.height()) - 2 * kAreaBorder);
    auto* surface = new DrawingSurface(inner, background, frame);
    surface->setObjectName(QString::fromLatin1(name));
    surface->move(kAreaBorder, kAreaBorder);
    return surface;
}

LineObject* makeLine(QWidget* area, const char* name, Qt::Orientation orientation,
                     const QColor& colour, int at, int from, int to) {
    auto* line = new LineObject(orientation, colour, area);
    // Guides are left unnamed; only the cross-hair lines get object names.
    if (name != nullptr) line->setObjectName(QString::fromLatin1(name));
    line->place(at, from, to);
    return line;
}

// The geometry sketch: focus below, the oblique beam through couch and
// phantom to the image detector above, the angle at the focus.
QPixmap geometrySketch(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = ui::namedFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
    painter.setFont(font);

    const double width = size.width();
    // The focus sits low, at 70 % of the width, and the axis leans 30 degrees left of vertical, so
    // the detector lands upper left.
    const QPointF focus(width * 0.70, size.height() * 0.88);
    const double angle = 30.0 * M_PI / 180.0;
    const QPointF axis(-std::sin(angle), -std::cos(angle));
    const QPointF across(axis.y(), -axis.x());
    const double couchTop = size.height() * 0.58;
    const double couchHeight = 8;
    const double phantomTop = couchTop - size.height() * 0.17;

    // Phantom and couch.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(205, 230, 250));
    painter.drawRect(QRectF(12, phantomTop, width - 24, couchTop - phantomTop));
    painter.setBrush(QColor(170, 170, 170));
    painter.drawRect(QRectF(4, couchTop, width - 8, couchHeight));

    // Beam: central ray thick, edges thin; the detector across the central ray.
    const double reach = (focus.y() - size.height() * 0.10) / std::cos(angle);
    const QPointF detectorCentre = focus + axis * reach;
    const double spread = 8.0 * M_PI / 180.0;
    painter.setBrush(Qt::NoBrush);
    for (double side : {-1.0, 1.0}) {
        const QPointF edge(-std::sin(angle + side * spread), -std::cos(angle + side * spread));
        painter.setPen(QPen(Qt::black, 1));
        // Each edge leans 8 degrees either side of the axis and is lengthened by 1 / cos 8 degrees
        // over the central ray.
        painter.drawLine(focus, focus + edge * (reach / std::cos(spread)));
    }
    painter.setPen(QPen(Qt::black, 2.5));
    painter.drawLine(focus, detectorCentre);
    painter.setPen(QPen(Qt::black, 5));
    painter.drawLine(detectorCentre - across * 45, detectorCentre + across * 45);

    // Focus, vertical and the angle between it and the central ray.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawEllipse(focus, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawLine(focus, QPointF(focus.x(), couchTop + couchHeight + 4));
    painter.setPen(QPen(Qt::black, 1));
    const double radius = 26;
    // Starting at 90 degrees (twelve o'clock) and sweeping 30 degrees counter-clockwise puts the
    // arc between the dashed vertical and the central ray, which leans left.
    painter.drawArc(QRectF(focus.x() - radius, focus.y() - radius, 2 * radius, 2 * radius), 90 * 16,
                    30 * 16);

    painter.drawText(QPointF(focus.x() - 14, focus.y() - radius - 4), QStringLiteral("θ"));
    painter.drawText(QPointF(focus.x() - 22, focus.y() + 18), QCoreApplication::translate("velmora::Form1", "Ｘ線焦点"));
    // The FSD label sits along the central ray, 55 % of the way from the focus to the level of the
    // couch top.
    const QPointF fsdLabel = focus + axis * ((focus.y() - couchTop) / std::cos(angle) * 0.55);
    painter.drawText(fsdLabel + QPointF(8, 4), QStringLiteral("FSD"));
    painter.drawText(QPointF(width - 40, couchTop + couchHeight + 14), QCoreApplication::translate("velmora::Form1", "寝台"));
    painter.drawText(QPointF(width * 0.56, phantomTop + 18), QCoreApplication::translate("velmora::Form1", "ファントム"));
    painter.drawText(detectorCentre - across * 45 + QPointF(6, 12), QCoreApplication::translate("velmora::Form1", "画像検出器"));
    return pixmap;
}

// A pencil on a sheet: the mark for the editable band limits.
QPixmap editIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 3.5, 18, 24));
    painter.setPen(QPen(QColor(0, 0, 255), 1));
    // Four ruled lines, 5 pixels apart, stand for writing on the sheet.
    for (int row = 0; row < 4; ++row) painter.drawLine(QPointF(8, 9 + 5 * row), QPointF(19, 9 + 5 * row));
    QPainterPath pencil;
    pencil.moveTo(12, 27);
    pencil.lineTo(14, 21);
    pencil.lineTo(27, 8);
    pencil.lineTo(31, 12);
    pencil.lineTo(18, 25);
    pencil.closeSubpath();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 192, 0));
    painter.drawPath(pencil);
    return pixmap;
}

// The window icon: the eleven band colours as a small map.
QIcon viewerIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(plot::kPlotBackground);
    QPainter painter(&pixmap);
    for (int band = plot::kBandCount - 1; band >= 0; --band) {
        const int inset = 2 + band;
        painter.fillRect(QRect(inset, inset, 32 - 2 * inset, 32 - 2 * inset),
                         plot::mapBandColour(plot::kBandCount - 1 - band));
    }
    return QIcon(pixmap);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves an existing file as it was. An empty string means success; otherwise the device's error
// text is returned for the warning.
QString writeBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) return file.errorString();
    if (!file.commit()) return file.errorString();
    return {};
}

QString writePng(const QString& path, const QImage& image) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // QImage::save gives no reason, so a fixed message is returned; cancelWriting discards the
    // partial file.
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return QCoreApplication::translate("velmora::Form1", "PNG 画像を作れませんでした");
    }
    if (!file.commit()) return file.errorString();
    return {};
}

// Ten significant digits in the shorter of fixed or exponent form, so 0.5 stays 0.5 and 1.23e-05
// keeps its exponent.
QString number(double value) { return QString::number(value, 'g', 10); }

}  // namespace

Form1::Form1(Module1& module1, QWidget* parent) : QWidget(parent), module1_(module1) {
    setObjectName(QStringLiteral("Form1"));
    // A fixed dialog frame, its own window even when a parent is given.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(tr("Simulated dose distribution"));
    setWindowIcon(viewerIcon());
    setFixedSize(kClientWidth, kClientHeight);

    // The builders create every widget pointer used below, so they run before the legend is drawn
    // or any button is disabled.
    buildFileAndHeaderControls();
    buildMapControls();
    buildReadoutControls();
    buildNoteControls();
    buildAnalysisArea();

    // Window created: legend drawn, limit boxes empty, cross-hair hidden.
    plot::drawLegend(picture5_->image());
    // drawLegend takes only the image, so the legend is drawn once here, independent of any file.
    picture5_->imageChanged();
    clearLimitBoxes();
    line2_->hide();
    line3_->hide();
    // OK waits for a shown header; the map and redraw buttons wait for loaded data.
    command14_->setEnabled(false);
    command2_->setEnabled(false);
    command3_->setEnabled(false);
    refreshFileList();
}

void Form1::buildFileAndHeaderControls() {
    makeLabel(this, "Label6", tr("ファイルを選択"), 840, 120, ui::namedFont(kMeiryo, 12),
              kBlue);
    file1_ = new QListWidget(this);
    file1_->setObjectName(QStringLiteral("File1"));
    file1_->setGeometry(ui::twipsRect(240, 480, 3015, 3210));
    file1_->setFont(ui::namedFont(kMsPGothic, 12));
    // The filter sits on the viewport, where clicks land, so eventFilter can note the selection
    // before a press changes it.
    file1_->viewport()->installEventFilter(this);
    // The header follows the selection (a click or the arrow keys). The focus
    // alone makes an entry current without selecting it, and shows nothing.
    connect(file1_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = file1_->selectedItems();
        if (!selected.isEmpty()) showHeader(file1_->row(selected.first()));
    });
    connect(file1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // A click on the entry that was selected already shows its header again.
        const int row = file1_->row(item);
        // itemSelectionChanged does not fire when the clicked entry was already selected, so the
        // row noted at the press is compared. A click that newly selects an entry matches no noted
        // row and is left to the selection handler, so the header is not read twice.
        if (row == selectedRowAtPress_ && item->isSelected()) showHeader(row);
    });

    makeLabel(this, "Label7", tr("このファイルデータ"), 480, 3840,
              ui::namedFont(kMeiryo, 12), kBlue);
    picture4_ = makeArea(this, "Picture4", QRect(240, 4200, 3015, 4335), ui::kButtonYellow);
    // The substitute face is wider than the original proportional Gothic: a
    // narrower setting keeps the 30-byte header lines inside the area.
    QFont headerFont = ui::namedFont(kMsPGothic, 11.25);
    headerFont.setStretch(QFont::Condensed);
    picture4_->setFont(headerFont);

    command14_ = makeButton(this, "Command14", QStringLiteral("OK"), QRect(240, 8640, 3015, 495),
                            ui::namedFont(kTimes, 15.75));
    command2_ = makeButton(this, "Command2", tr("入射表面線量分布"),
                           QRect(240, 9240, 3015, 495), ui::namedFont(kMeiryo, 12));
    command6_ = new ui::CommandButton(QString(), this);
    command6_->setObjectName(QStringLiteral("Command6"));
    command6_->setGeometry(ui::twipsRect(360, 9960, 495, 495));
    // The back button carries only the style's arrow icon and no text.
    command6_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    command6_->setIconSize(QSize(24, 24));
    command1_ = makeButton(this, "Command1", tr("Reset"), QRect(1800, 9960, 1335, 495),
                           ui::namedFont(kTimes, 14.25));

    // OK loads, the map button draws map and profiles, Reset empties the window, and the arrow
    // returns to the menu.
    connect(command14_, &QPushButton::clicked, this, &Form1::loadDoses);
    connect(command2_, &QPushButton::clicked, this, &Form1::drawMapAndProfiles);
    connect(command1_, &QPushButton::clicked, this, &Form1::reset);
    connect(command6_, &QPushButton::clicked, this, &Form1::returnToMenu);
}

void Form1::buildMapControls() {
    makeLabel(this, "Label16", tr("入射表面水吸収線量分布"), 3600, 120,
              ui::namedFont(kMeiryo, 14.25), kBlue);

    // Map: one unit one pixel; fixed guides at X, Y = 0 and +-10 cm, then the
    // red cross-hair above them.
    picture1_ = makeArea(this, "Picture1", QRect(4080, 600, 6135, 6135), plot::kPlotBackground);
    // Mouse tracking delivers movement without a pressed button, so the readout follows a plain
    // hover.
    picture1_->setMouseTracking(true);
    // With CustomContextMenu, a right-click emits customContextMenuRequested with a position in
    // the surface's coordinates, which showSaveMenu maps to the screen.
    picture1_->setContextMenuPolicy(Qt::CustomContextMenu);
    const int mapEnd = plot::kMapWidth - 1;
    // 1500 and 4500 twips are the ±10 cm positions and 3000 is the zero axis, in both directions,
    // each guide spanning the whole map.
    for (int twips : {1500, 4500}) {
        makeLine(picture1_, nullptr, Qt::Horizontal, plot::kGuide, px(twips), 0, mapEnd);
        makeLine(picture1_, nullptr, Qt::Vertical, plot::kGuide, px(twips), 0, mapEnd);
    }
    makeLine(picture1_, nullptr, Qt::Horizontal, plot::kLightGuide, px(3000), 0, mapEnd);
    makeLine(picture1_, nullptr, Qt::Vertical, plot::kLightGuide, px(3000), 0, mapEnd);
    // Created after the guides, the cross-hair lines stack above them; they stay hidden until
    // followCursor places and shows them.
    line2_ = makeLine(picture1_, "Line2", Qt::Horizontal, kRed, px(3600), 0, px(6000));
    line3_ = makeLine(picture1_, "Line3", Qt::Vertical, kRed, px(2040), 0, px(6000));
    connect(picture1_, &DrawingSurface::mouseMoved, this, &Form1::followCursor);
    connect(picture1_, &QWidget::customContextMenuRequested, this, &Form1::showMapMenu);

    const QFont axisFont = ui::namedFont(kTimes, 18);
    const QFont unitFont = ui::namedFont(kTimes, 14.25);
    makeLabel(this, "LabelAxisY", QStringLiteral("Y"), 6960, 120, axisFont);
    makeLabel(this, "LabelAxisX", QStringLiteral("X"), 10320, 3480, axisFont);
    makeLabel(this, "LabelYPlus10", QStringLiteral("10"), 3600, 1920, axisFont);
    makeLabel(this, "LabelYZero", QStringLiteral("0"), 3840, 3480, axisFont);
    makeLabel(this, "LabelYMinus10", QStringLiteral("-10"), 3480, 4920, axisFont);
    makeLabel(this, "LabelYUnit", QStringLiteral("cm"), 3600, 5280, unitFont);
    makeLabel(this, "LabelXMinus10", QStringLiteral("-10"), 5280, 6720, axisFont);
    makeLabel(this, "LabelXZero", QStringLiteral("0"), 7080, 6720, axisFont);
    makeLabel(this, "LabelXPlus10", QStringLiteral("10"), 8400, 6720, axisFont);
    makeLabel(this, "LabelXUnit", QStringLiteral("cm"), 8880, 6780, unitFont);

    // Profiles: guides at 1.0 and 0.5 Gy and at X = 0, +-10 cm; the labels
    // lie on the area.
    picture2_ = makeArea(this, "Picture2", QRect(4080, 7200, 6135, 3135), plot::kPlotBackground);
    picture2_->setContextMenuPolicy(Qt::CustomContextMenu);
    const int profileRight = plot::kProfileWidth - 1;
    const int profileBottom = plot::kProfileHeight - 1;
    makeLine(picture2_, nullptr, Qt::Horizontal, plot::kGuide, plot::twipsToPixels(2050), 0,
             profileRight);
    makeLine(picture2_, nullptr, Qt::Vertical, plot::kGuide, px(1500), plot::twipsToPixels(461),
             profileBottom);
    makeLine(picture2_, nullptr, Qt::Vertical, plot::kGuide, px(4500), 0, profileBottom);
    makeLine(picture2_, nullptr, Qt::Horizontal, plot::kLightGuide, plot::twipsToPixels(1025), 0,
             profileRight);
    makeLine(picture2_, nullptr, Qt::Vertical, plot::kLightGuide, px(3000), 0, profileBottom);
    const QFont profileFont = ui::namedFont(kTimes, 15.75);
    for (QLabel* label :
         {makeLabel(picture2_, "LabelProfile", tr("Profile (Y=0)"), 240, 0,
                    ui::namedFont(kTimes, 14.25), Qt::white),
          makeLabel(picture2_, "LabelTotal", tr("Total"), 360, 360, profileFont,
                    plot::kTotalColour),
          makeLabel(picture2_, "LabelPrimary", tr("Primary"), 360, 720, profileFont,
                    plot::kPrimaryColour),
          makeLabel(picture2_, "LabelScatter", tr("Scatter"), 360, 1080, profileFont,
                    plot::kScatterColour)}) {
        // Hovers and right-clicks over these labels pass through to picture2_, so its save menu
        // opens anywhere on the area.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(picture2_, &QWidget::customContextMenuRequested, this, &Form1::showProfileMenu);
    makeLabel(this, "LabelProfileUnit", QStringLiteral("Gy"), 10320, 7200, axisFont);
    makeLabel(this, "LabelProfileOne", QStringLiteral("1.0"), 10320, 8160, axisFont);
    makeLabel(this, "LabelProfileHalf", QStringLiteral("0.5"), 10320, 9120, axisFont);
    makeLabel(this, "LabelProfileZero", QStringLiteral("0"), 10320, 10200, axisFont);

    // Legend, the eleven editable limits and the redraw button.
    picture5_ = makeArea(this, "Picture5", QRect(10920, 1080, 855, 3975), Qt::white);
    makeLabel(this, "Label51", QStringLiteral("Gy"), 12360, 720, unitFont);
    for (int band = 0; band < plot::kBandCount; ++band) {
        // Boxes step down by 360 twips per band, band 1 at the top beside the legend, each
        // followed by its tilde label.
        limitBoxes_[band] = makeTextBox(this, kLimitBoxNames[band],
                                        QRect(11760, 1080 + 360 * band, 1335, 375),
                                        ui::namedFont(kMsGothic, 12), Qt::white);
        makeLabel(this, kLimitTildeNames[band], tr("～"), 13200, 1200 + 360 * band,
                  ui::namedFont(kMsGothic, 11.25));
    }
    auto* picture3 = new QLabel(this);
    picture3->setObjectName(QStringLiteral("Picture3"));
    picture3->setGeometry(ui::twipsRect(11880, 5160, 480, 480));
    picture3->setPixmap(editIcon());
    // Icon and label carry the same tip, so hovering either explains that edited limits need a
    // redraw.
    picture3->setToolTip(tr(" 書き換え後、[再描画] を押して下さい "));
    QLabel* label52 =
        makeLabel(this, "Label52", tr("書換可"), 12360, 5280, ui::namedFont(kMeiryo, 11.25));
    label52->setToolTip(tr(" 書き換え後、[再描画] を押して下さい "));
    command3_ = makeButton(this, "Command3", tr("再描画"), QRect(13200, 5280, 2055, 495),
                           ui::namedFont(kMeiryo, 12));
    connect(command3_, &QPushButton::clicked, this, &Form1::redrawMap);
}

void Form1::buildReadoutControls() {
    const QFont hintFont = ui::namedFont(kMeiryo, 11.25);
    const QFont meiryo12 = ui::namedFont(kMeiryo, 12);
    const QFont times = ui::namedFont(kTimes, 14.25);
    const QFont sign = ui::namedFont(kMeiryo, 14.25);
    // These two hint labels are kept as members because prepareForMainMenu hides them.
    label32_ = makeLabel(this, "Label32", tr("線量分布画像上で"), 11520, 6120, hintFont, kBlue);
    label33_ = makeLabel(this, "Label33", tr("マウスカーソルを動かす"), 13320, 6120,
                         hintFont, kBlue);
    makeLabel(this, "Label25", tr("カーソル座標"), 11760, 6840, meiryo12);
    makeLabel(this, "Label28", QStringLiteral("X"), 13800, 6480, times);
    makeLabel(this, "Label29", QStringLiteral("Y"), 15120, 6480, times);
    text4_ = makeTextBox(this, "Text4", QRect(13440, 6840, 1095, 450), times, ui::kButtonYellow);
    text5_ = makeTextBox(this, "Text5", QRect(14760, 6840, 1095, 450), times, ui::kButtonYellow);
    makeLabel(this, "Label30", QStringLiteral("cm"), 16080, 6840, times);
    makeLabel(this, "Label13", tr("水吸収線量"), 11280, 7440, meiryo12);
    text8_ = makeTextBox(this, "Text8", QRect(12600, 7440, 1335, 450), times, ui::kButtonYellow);
    makeLabel(this, "Label21", tr("＋"), 14040, 7440, sign, kBlue);
    text9_ = makeTextBox(this, "Text9", QRect(14400, 7440, 1335, 450), times, ui::kButtonYellow);
    makeLabel(this, "Label22", tr("＝"), 15720, 7440, sign, kBlue);
    text10_ = makeTextBox(this, "Text10", QRect(16080, 7440, 1335, 450), times, ui::kButtonYellow);
    label24_ = makeLabel(this, "Label24", QStringLiteral("Gy"), 17520, 7560, times, kBlue);
    makeLabel(this, "Label14", tr("一次線線量"), 12480, 7920, hintFont, kBlue);
    makeLabel(this, "Label20", tr("散乱線線量"), 14400, 7920, hintFont, kBlue);
    makeLabel(this, "Label19", tr("総吸収線量"), 16200, 7920, hintFont, kBlue);

    // The standard error of each value, when the file's uncertainty file was
    // found: centred under the value box's caption.
    const std::array<std::pair<const char*, int>, 3> errorPlaces = {
        std::pair{"Text8Error", 12600}, std::pair{"Text9Error", 14400}, std::pair{"Text10Error", 16080}};
    // Each error label has the left edge and width of its value box, with centred text, so the ±
    // value sits under that box. readoutErrors_ is filled in primary, scatter, total order,
    // matching Text8, Text9 and Text10.
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(errorPlaces[i].first));
        label->setFont(ui::namedFont(kTimes, 11));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(ui::twipsRect(errorPlaces[i].second, 8235, 1335, 330));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kBlue);
        label->setPalette(palette);
        readoutErrors_[i] = label;
    }
}

void Form1::buildNoteControls() {
    auto* picture6 = new QLabel(this);
    picture6->setObjectName(QStringLiteral("Picture6"));
    picture6->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    picture6->setGeometry(ui::twipsRect(13800, 480, 3855, 4455));
    // The sketch is drawn at the label's size less the frame on both sides, so it fits inside the
    // sunken border.
    picture6->setPixmap(geometrySketch(picture6->size() - QSize(2 * kAreaBorder, 2 * kAreaBorder)));

    makeLabel(this, "Label44", tr("注"), 11880, 8640, ui::namedFont(kMeiryo, 18), kRed);
    // The note keeps its ideographic space (U+3000) after "空中の".
    auto* label15 = new QLabel(
        tr(" ここに表示される入射表面(水)吸収線量は、  Ｘ線焦点から FSD "
           "の距離における空中の　   一次線による空気カーマを 1.0 Gy とした     "
           "相対値である。"),
        this);
    label15->setObjectName(QStringLiteral("Label15"));
    label15->setGeometry(ui::twipsRect(12480, 8640, 4935, 1575));
    label15->setFont(ui::namedFont(kMeiryo, 12));
    label15->setWordWrap(true);
    label15->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label15->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Auto-fill paints the palette's Window colour behind the text as the note's background.
    label15->setAutoFillBackground(true);
    QPalette palette = label15->palette();
    palette.setColor(QPalette::Window, QColor(192, 255, 255));
    label15->setPalette(palette);
    // The red shape covers the note's rectangle and is created after it, so it lies on top; it
    // lets mouse events through to the note.
    auto* shape1 = new RectangleShape(this);
    shape1->setObjectName(QStringLiteral("Shape1"));
    shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    shape1->setGeometry(ui::twipsRect(12480, 8640, 4935, 1575));
}

void Form1::prepareForMainMenu() {
    // Returns the window to its state before a load for the next visit from the menu. The list is
    // fresh, the map, header and readout are empty, and the buttons are off. mapDrawn is 0, so
    // hovering shows nothing.
    refreshFileList();
    picture1_->clear();
    picture4_->clear();
    text4_->clear();
    text5_->clear();
    text8_->clear();
    text9_->clear();
    text10_->clear();
    for (QLabel* label : readoutErrors_) label->clear();
    label32_->hide();
    label33_->hide();
    command14_->setEnabled(false);
    command2_->setEnabled(false);
    command3_->setEnabled(false);
    module1_.mapDrawn = 0;
    updateOverlays();
}

void Form1::refreshFileList() {
    // The blocker keeps clearing and refilling from emitting itemSelectionChanged, which would
    // read a header for a passing selection.
    const QSignalBlocker blocker(file1_);
    file1_->clear();
    // Each entry keeps the bytes of its name: a name in Shift_JIS shows
    // decoded and still opens.
    for (const ResultFileEntry& entry : listResultFiles(".")) {
        auto* item = new QListWidgetItem(entry.name, file1_);
        item->setData(kNameBytesRole, entry.nameBytes);
    }
}

void Form1::refreshFileListKeepingSelection() {
    // Entries are matched by their name bytes, which open the file, not by the shown text. With
    // nothing selected, or the file gone, the refreshed list has no selection.
    const QListWidgetItem* selected = selectedFile();
    const QByteArray selectedName = selected ? selected->data(kNameBytesRole).toByteArray() : QByteArray();
    refreshFileList();
    if (selectedName.isEmpty()) return;
    const QSignalBlocker blocker(file1_);
    for (int row = 0; row < file1_->count(); ++row) {
        if (file1_->item(row)->data(kNameBytesRole).toByteArray() == selectedName) {
            // setCurrentRow also selects the row; the blocker keeps that from showing the header
            // again.
            file1_->setCurrentRow(row);
            break;
        }
    }
}

const QListWidgetItem* Form1::selectedFile() const {
    // The current item alone is not enough: the focus can make an entry current without selecting
    // it, and such an entry is not loaded.
    const QListWidgetItem* item = file1_->currentItem();
    if (item == nullptr || !item->isSelected()) return nullptr;
    return item;
}

void Form1::showHeader(int row) {
    // A negative row, as from a list with no selection, is ignored.
    if (row < 0) return;
    const QListWidgetItem* item = file1_->item(row);
    std::array<std::string, kResultHeaderLines> header;
    try {
        header = readResultHeader(item->data(kNameBytesRole).toByteArray().toStdString());
    } catch (const std::exception& error) {  // also a file too large to hold in memory
        // Neither the previous file's header nor its OK stay with this file.
        picture4_->clear();
        command14_->setEnabled(false);
        warn(tr("ファイルの見出しを読めません。") + u'\n' + readErrorDetail(error));
        return;
    }
    picture4_->clear();
    const std::vector<std::string> lines = headerDisplayLines(header);
    for (std::size_t line = 0; line < lines.size(); ++line) {
        QString text = QString::fromStdString(lines[line]);
        // The labels the engine writes into lines 10 to 14 and the count line
        // of the display are fixed texts: they follow the window's language.
        // The spectrum's nine lines are the spectrum tool's and stay.
        if (line >= 1 + kSpectrumHeaderLines) {
            for (const char* label : {QT_TR_NOOP("入射角度"), QT_TR_NOOP("照射野"), QT_TR_NOOP("寝台水等価厚"),
                                      QT_TR_NOOP("入射光子数"), QT_TR_NOOP("度"), QT_TR_NOOP("個")}) {
                text.replace(QString::fromUtf8(label), tr(label));
            }
        }
        picture4_->printLine(text);
    }
    command14_->setEnabled(true);
    // Focus on OK lets Enter load the file whose header is shown.
    command14_->setFocus();
}

void Form1::loadDoses() {
    const QListWidgetItem* item = selectedFile();
    if (item == nullptr) {
        warn(tr("ファイルを選択して下さい"));
        return;
    }
    // The whole file is read and checked into a scratch grid first, so that a
    // file that is incomplete (an engine still writing it) or not a result
    // file leaves the loaded data, the drawings and the buttons as they were.
    ViewerResult result;
    try {
        result = readViewerResult(item->data(kNameBytesRole).toByteArray().toStdString());
    } catch (const std::exception& error) {  // also a file too large to hold in memory
        warn(tr("線量データを読み込めません。") + u'\n' + readErrorDetail(error));
        return;
    }

    // The areas, limits and position boxes are cleared and the new data taken over only after a
    // successful read.
    picture1_->clear();
    picture2_->clear();
    clearLimitBoxes();
    text4_->clear();
    text5_->clear();

    // The grid moves into Module1, where each DoseGridView reads it. The band maximum and minimum
    // are kept for the limits the map button computes.
    module1_.doseGridValues = std::move(result.doseGridValues);
    bandMax_ = result.bandMax;
    bandMin_ = result.bandMin;
    // The shown name goes into titles and exports, while the name bytes keep the path that opens
    // the file.
    loadedFileName_ = item->text();
    loadedPathBytes_ = item->data(kNameBytesRole).toByteArray();
    loadedHeader_ = result.headerUtf8;
    loadedStandardErrors_ = std::move(result.standardErrors);
    loadedEstimator_ = result.estimator;
    const std::optional<HeaderGeometry> geometry = headerGeometry(loadedHeader_);
    // Both geometry values are reset first, so a file whose header gives no geometry does not keep
    // the previous file's.
    loadedFsd_.reset();
    loadedSkin_.reset();
    if (geometry) {
        loadedFsd_ = geometry->fsd;
        loadedSkin_ = skinGeometry(geometry->incidenceAngle, geometry->fid, geometry->fsd, geometry->fieldSize,
                                   geometry->couchThickness);
    }
    // A selected block or a drag under way belongs to the previous file's map and is dropped.
    selectedRect_.reset();
    dragStart_.reset();
    // The peak square is found at once, with the default 10-bin side, over the new grid and its
    // errors.
    peak_ = findPeakSquare(DoseGridView(module1_), loadedStandardErrors_);
    showLoadedInfo();
    updateAbsoluteDose();

    command2_->setEnabled(true);
    // The emptied limit boxes would paint every bin in band 1's colour: the
    // redraw waits until the map button has filled them again.
    command3_->setEnabled(false);
    // mapDrawn 0 keeps followCursor from reading the new grid over the old picture until the map
    // is drawn again.
    module1_.mapDrawn = 0;
}

void Form1::drawMapAndProfiles() {
    // The limits come from the loaded file's band maximum and minimum; the boxes show them as
    // rounded texts.
    const plot::BandLimits limits = plot::bandLimitsFor(bandMax_, bandMin_);
    const QStringList texts = plot::limitTexts(limits);
    for (int band = 0; band < plot::kBandCount; ++band) limitBoxes_[band]->setText(texts[band]);
    // The map uses the computed limits, not the rounded texts.
    drawMapWith(limits);
    // Pending window messages (repaints) are processed here; user input waits
    // until the handler has finished, so no other button can run half-way.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    plot::drawProfiles(picture2_->image(), DoseGridView(module1_), loadedStandardErrors_);
    picture2_->imageChanged();
    // mapDrawn 1 lets followCursor show the cross-hair and the values.
    module1_.mapDrawn = 1;
    command3_->setEnabled(true);
    updateOverlays();
}

void Form1::redrawMap() {
    plot::BandLimits limits{};
    for (int band = 0; band < plot::kBandCount; ++band) {
        // The edited box texts become the limits, band by band, in the order of the boxes.
        limits[band] = leadingNumber(limitBoxes_[band]->text().toStdString());
    }
    // Pending window messages (repaints) are processed here; user input waits
    // until the handler has finished, so no other button can run half-way.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    drawMapWith(limits);
}

void Form1::drawMapWith(const plot::BandLimits& limits) {
    plot::drawDoseMap(picture1_->image(), DoseGridView(module1_), limits);
    picture1_->imageChanged();
}

void Form1::reset() {
    // Clears the pictures, header, readout and limits, hides the cross-hair, disables the three
    // buttons, rereads the list and sets mapDrawn to 0.
    picture1_->clear();
    picture2_->clear();
    picture4_->clear();
    clearReadout();
    clearLimitBoxes();
    line2_->hide();
    line3_->hide();
    command14_->setEnabled(false);
    command2_->setEnabled(false);
    command3_->setEnabled(false);
    refreshFileList();
    module1_.mapDrawn = 0;
    updateOverlays();
}

void Form1::returnToMenu() {
    // The menu is asked back first, then the viewer hides.
    emit returnToMainMenu();
    hide();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closed by its title-bar button the viewer would otherwise leave the
    // program with no visible window: the main menu comes back as with the
    // return button.
    emit returnToMainMenu();
    // Accepting lets the window close after the menu has been asked back.
    event->accept();
}

void Form1::showEvent(QShowEvent* event) {
    // Centring happens only on the first show, so a position the user chose is kept when the
    // window returns.
    if (!shownBefore_) {
        shownBefore_ = true;
        if (const QScreen* screen = this->screen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    QWidget::showEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == file1_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QList<QListWidgetItem*> selected = file1_->selectedItems();
        // The selection is read before the list handles the press, so it is still the one from
        // before the click; -1 means nothing was selected. The base call lets the press go on to
        // the list unchanged.
        selectedRowAtPress_ = selected.isEmpty() ? -1 : file1_->row(selected.first());
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::followCursor(QPointF pixel) {
    // Before the map is drawn, hovering shows neither cross-hair nor values.
    if (module1_.mapDrawn == 0) return;
    const QPointF unit = plot::mapUnit(pixel);
    const auto x = static_cast<float>(unit.x());
    const auto y = static_cast<float>(unit.y());
    if (!plot::insideMapArea(x, y)) {
        line2_->hide();
        line3_->hide();
        clearReadout();
        return;
    }
    // Rounding puts the lines on whole pixel rows and columns. kMapYOrigin shifts y, which counts
    // from the X axis, to a row of the surface.
    const int crossRow = static_cast<int>(std::lround(y)) + plot::kMapYOrigin;
    const int crossColumn = static_cast<int>(std::lround(x));
    line2_->place(crossRow, 0, px(6000));
    line3_->place(crossColumn, 0, px(6000));
    line2_->show();
    line3_->show();

    // X in cm is 0.1 times the offset from map unit 200, and Y is shown as -0.1 y. For example, x
    // 215 and y -30 show 1.5 and 3.0.
    const float fromCentre = x - 200.0f;
    const float down = -y;
    // Adding 0.0 turns a negative zero into zero, so the centre shows "0.0".
    text4_->setText(QString::fromStdString(formatFixedPattern(0.1 * fromCentre + 0.0, 1, 1)));
    text5_->setText(QString::fromStdString(formatFixedPattern(0.1 * down + 0.0, 1, 1)));

    const plot::MapBin bin = plot::binUnderCursor(x, y);
    const DoseGridView grid(module1_);
    // In the absolute mode the values are in mGy (valueText scales them).
    text8_->setText(valueText(grid.primary(bin.ix, bin.iy)));
    text9_->setText(valueText(grid.scatter(bin.ix, bin.iy)));
    text10_->setText(valueText(grid.total(bin.ix, bin.iy)));
    // Primary, scatter, total: components 1, 2, 0 of the standard errors.
    const bool withErrors = !loadedStandardErrors_.empty() && bin.ix >= 1 && bin.iy >= 1;
    const int components[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
        if (!withErrors) {
            readoutErrors_[i]->clear();
            continue;
        }
        // Same layout as the file: component block, then x bin, then |y| bin.
        const double error = loadedStandardErrors_[static_cast<std::size_t>(components[i]) * kResultCellsPerComponent +
                                                   static_cast<std::size_t>(bin.ix - 1) * kResultYBins + (bin.iy - 1)];
        // The error is scaled like the value beside it: by the mGy factor in the absolute mode,
        // and by 1 otherwise.
        readoutErrors_[i]->setText(QStringLiteral("± ") +
                                   QString::fromStdString(formatScientificPattern(error * milliGrayPerUnit_.value_or(1.0), 2)));
    }
}

void Form1::clearReadout() {
    text4_->clear();
    text5_->clear();
    text8_->clear();
    text9_->clear();
    text10_->clear();
    for (QLabel* label : readoutErrors_) label->clear();
}

void Form1::clearLimitBoxes() {
    for (QLineEdit* box : limitBoxes_) box->clear();
}

void Form1::warn(const QString& text) { ui::showWarning(this, text); }

QStringList Form1::exportTitleLines() const {
    // With no file loaded there are no title lines.
    if (loadedFileName_.isEmpty()) return {};
    QStringList lines{loadedFileName_ + QStringLiteral(":  ") + QString::fromStdString(geometrySummary(loadedHeader_))};
    // The photon count comes from the header's last line.
    const QString count = QString::fromStdString(photonCountLine(loadedHeader_.back())).trimmed();
    // The second title line states the unit: mGy with the factor K when an absolute factor is set,
    // otherwise the relative scale.
    if (milliGrayPerUnit_) {
        lines << count + tr(";  線量は mGy（FSD における空中の一次線空気カーマ K = %1 mGy）")
                             .arg(QString::number(*milliGrayPerUnit_, 'g', 4));
    } else {
        lines << count + tr(";  線量は FSD における空中の一次線空気カーマ 1.0 Gy に対する相対値");
    }
    return lines;
}

QString Form1::saveMapImage(const QString& path) const {
    // In the absolute mode the limits are given in mGy.
    const double scale = milliGrayPerUnit_.value_or(1.0);
    QStringList limits;
    for (const QLineEdit* box : limitBoxes_) {
        // In the absolute mode, limits are converted to mGy with four significant digits. Empty
        // boxes, and every box in the relative mode, keep their text as typed.
        limits << (milliGrayPerUnit_ && !box->text().isEmpty()
                       ? QString::number(leadingNumber(box->text().toStdString()) * scale, 'g', 4)
                       : box->text());
    }
    // The figure combines the drawn map, the limits, the title lines and the unit with its scale.
    return writePng(path, plot::renderMapFigure(picture1_->image(), limits, exportTitleLines(),
                                                plot::FigureUnit{unitText(), scale}));
}

QString Form1::saveProfileImage(const QString& path) const {
    // The profile figure uses the same title lines and unit scale as the map figure.
    return writePng(path, plot::renderProfileFigure(picture2_->image(), exportTitleLines(),
                                                    plot::FigureUnit{unitText(), milliGrayPerUnit_.value_or(1.0)}));
}

namespace {

// Bin centres as velmc writes them into the uncertainty file: x from the
// central ray's entry point, y the centre of the |y| bin, "%.2f".
QString binCentre(double centimetres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", centimetres);
    return QString::fromLatin1(text);
}
QString binCentreX(int ix) { return binCentre(0.1 * (ix - 200) - 0.05); }
// iy 1 gives 0.05, the middle of the first 0.1 cm |y| bin.
QString binCentreY(int iy) { return binCentre(0.1 * iy - 0.05); }

}  // namespace

// The lines that open an exported table: the result file and its run, the
// unit, and what the columns mean.
QString Form1::csvTitleLine() const {
    // Title lines start with # and end in CR LF, so a reader can skip them as comments.
    QString text = QStringLiteral("# ") + loadedFileName_ + QStringLiteral(":  ") +
                   QString::fromStdString(runSummary(loadedHeader_)) + QStringLiteral("\r\n");
    if (milliGrayPerUnit_) {
        text += QStringLiteral("# unit: mGy; absolute dose = relative dose x K, the primary air kerma in free air at "
                               "the FSD: K = %1 mGy\r\n")
                    .arg(QString::number(*milliGrayPerUnit_, 'g', 10));
    } else {
        text += QStringLiteral("# unit: Gy per 1.0 Gy of primary air kerma in free air at the FSD (relative dose)\r\n");
    }
    // An empty estimator is reported as not recorded, so the line is always present.
    text += QStringLiteral("# estimator: %1; scoring layer: water, 0-2 mm below the entrance surface\r\n")
                .arg(loadedEstimator_.empty() ? QStringLiteral("not recorded (the reference run is analog)")
                                              : QString::fromStdString(loadedEstimator_));
    return text;
}

namespace {

// The dose columns of one bin, each followed by its standard error when
// there are any: ",total,total_se,primary,primary_se,scatter,scatter_se".
QString doseColumns(const DoseGridView& grid, std::span<const double> errors, int ix, int iy, double scale) {
    QString text;
    // The components go total, primary, scatter, the order columnNames writes.
    const int components[3] = {0, 1, 2};
    for (const int component : components) {
        text += u',' + number(grid.at(component, ix, iy) * scale);
        if (!errors.empty()) {
            // Errors take the same scale as the doses, so both share one unit.
            text += u',' + number(errors[static_cast<std::size_t>(component) * kResultCellsPerComponent +
                                         static_cast<std::size_t>(ix - 1) * kResultYBins + (iy - 1)] *
                                  scale);
        }
    }
    return text + QStringLiteral("\r\n");
}

QString columnNames(bool withErrors, bool absolute) {
    // With errors in the absolute mode the columns read
    // total_mGy,total_se_mGy,primary_mGy,primary_se_mGy,scatter_mGy,scatter_se_mGy.
    const QString unit = absolute ? QStringLiteral("_mGy") : QString();
    QStringList names;
    for (const char* component : {"total", "primary", "scatter"}) {
        names << QString::fromLatin1(component) + unit;
        if (withErrors) names << QString::fromLatin1(component) + QStringLiteral("_se") + unit;
    }
    return names.join(u',');
}

}  // namespace

QString Form1::saveGridCsv(const QString& path) const {
    // Without a loaded file there is nothing to write, and the message is returned as the error.
    if (loadedFileName_.isEmpty()) return tr("結果ファイルが読み込まれていません");
    const DoseGridView grid(module1_);
    const double scale = milliGrayPerUnit_.value_or(1.0);
    QString text = csvTitleLine();
    text += QStringLiteral(
        "# ix: x bin of 0.1 cm, iy: |y| bin of 0.1 cm; x_cm: bin centre from the central ray's entry point "
        "into the couch, y_cm: centre of the |y| bin (as in NAME.ddat.unc.csv)\r\n");
    if (!loadedStandardErrors_.empty())
        text += QStringLiteral("# *_se: standard errors from ") + loadedFileName_ + QStringLiteral(".unc.csv\r\n");
    text += QStringLiteral("ix,iy,x_cm,y_cm,") + columnNames(!loadedStandardErrors_.empty(), milliGrayPerUnit_.has_value()) +
            QStringLiteral("\r\n");
    // One row per file bin, with the x bin outer and the |y| bin inner, following the
    // standard-error layout. The whole text is built in memory and written as UTF-8 at once.
    for (int ix = 1; ix <= kResultXBins; ++ix) {
        const QString x = QString::number(ix) + u',';
        const QString xCentre = binCentreX(ix);
        for (int iy = 1; iy <= kResultYBins; ++iy) {
            text += x + QString::number(iy) + u',' + xCentre + u',' + binCentreY(iy) +
                    doseColumns(grid, loadedStandardErrors_, ix, iy, scale);
        }
    }
    return writeBytes(path, text.toUtf8());
}

QString Form1::saveProfileCsv(const QString& path) const {
    if (loadedFileName_.isEmpty()) return tr("結果ファイルが読み込まれていません");
    const DoseGridView grid(module1_);
    const double scale = milliGrayPerUnit_.value_or(1.0);
    QString text = csvTitleLine();
    text += QStringLiteral("# central row: iy = 1, the |y| bin next to Y = 0 (y_cm 0.05)\r\n");
    text += QStringLiteral("ix,x_cm,") + columnNames(!loadedStandardErrors_.empty(), milliGrayPerUnit_.has_value()) +
            QStringLiteral("\r\n");
    for (int ix = 1; ix <= kResultXBins; ++ix) {
        // The profile table uses only iy 1, the |y| bin beside the X axis.
        text += QString::number(ix) + u',' + binCentreX(ix) + doseColumns(grid, loadedStandardErrors_, ix, 1, scale);
    }
    return writeBytes(path, text.toUtf8());
}

void Form1::showMapMenu(QPoint at) {
    // The map offers its picture, or the whole grid as a table.
    showSaveMenu(picture1_, at, &Form1::saveMapImage, &Form1::saveGridCsv);
}

void Form1::showProfileMenu(QPoint at) {
    // The profile offers its picture, or the central row as a table.
    showSaveMenu(picture2_, at, &Form1::saveProfileImage, &Form1::saveProfileCsv);
}

// The context menu of a drawing area: its picture as PNG, or the numbers behind it as CSV.
void Form1::showSaveMenu(QWidget* area, QPoint at, SaveFunction saveImage, SaveFunction saveCsv) {
    QMenu menu(this);
    QAction* image = menu.addAction(tr("画像を保存…"));
    QAction* table = menu.addAction(tr("CSV で保存…"));
    // The table entry needs a loaded file; the image entry is always offered.
    table->setEnabled(!loadedFileName_.isEmpty());
    // exec blocks until the menu closes and returns null when it is dismissed without a choice.
    const QAction* chosen = menu.exec(area->mapToGlobal(at));
    if (chosen == nullptr) return;
    const bool asImage = chosen == image;
    const QString path = QFileDialog::getSaveFileName(
        this, chosen->text(), QString(),
        asImage ? QStringLiteral("PNG (*.png)") : QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    // The pointer to member calls the chosen save function on this window; an empty result means
    // success.
    const QString error = (this->*(asImage ? saveImage : saveCsv))(path);
    if (!error.isEmpty()) {
        // The warning shows the path together with the reason returned by the save function.
        warn(tr("保存できません。\nファイル: %1\n理由: %2").arg(path, localizedReason(error)));
    }
}

}  // namespace velmora
