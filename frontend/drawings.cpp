/*
 * Draws the irradiation setup into any rectangle: the phantom on its couch, with an oblique beam
 * running from the focus through the entrance point to the image detector. It also draws the
 * program's icon. drawSetupScene works in a fixed scene box that is scaled uniformly and centred.
 * It draws the shared parts first, then one of two variants: the main-menu one with the red
 * entrance surface, its pointer and a title, or the other with phantom and couch labels and an FSD
 * dimension. SetupPicture repaints the scene on each paint event, and programIcon builds pixmaps
 * of several sizes from one 32-unit design.
 */
#include "frontend/drawings.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace velmora {

namespace {

// The scene is laid out in a 320 x 372 unit box, y downwards, and scaled
// uniformly into the picture. The beam is drawn at 30 degrees from the normal.
constexpr double kSceneWidth = 320;
constexpr double kSceneHeight = 372;
constexpr double kDrawnAngleDegrees = 30;

const QPointF kEntryPoint(175, 215);       // central ray meets the entrance surface
const QRectF kBody(40, 150, 260, 65);      // phantom (body) lying on the couch
const QRectF kCouch(15, 215, 295, 12);     // couch, a long flat bar
constexpr double kFocusDistance = 150;     // focus to entry point, along the ray
constexpr double kDetectorDistance = 140;  // entry point to detector centre
constexpr double kDetectorHalfLength = 65;
constexpr double kBeamHalfWidthAtDetector = 55;

// The pixel size is rounded because QFont takes whole pixels. The family is a request, and Qt
// substitutes another face when it is missing.
QFont labelFont(double pixelSize) {
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(qRound(pixelSize));
    return font;
}

// Text on a white patch, so that it stays legible over hatching and lines.
void drawLabel(QPainter& painter, const QPointF& topLeft, const QString& text, bool whitePatch) {
    // The box is four units wider than the text and one line tall, with the text centred in it, so
    // the patch shows two units on each side of the text.
    const QFontMetricsF metrics(painter.font());
    const QRectF box(topLeft, QSizeF(metrics.horizontalAdvance(text) + 4, metrics.height()));
    if (whitePatch) painter.fillRect(box, Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void drawArrowHead(QPainter& painter, const QPointF& tip, const QPointF& from, double length) {
    const QPointF direction = tip - from;
    const double norm = std::hypot(direction.x(), direction.y());
    // A zero-length direction has no orientation, so no head is drawn.
    if (norm == 0) return;
    const QPointF unit = direction / norm;
    const QPointF normal(-unit.y(), unit.x());
    const QPointF base = tip - unit * length;
    QPolygonF head;
    // A triangle with its tip on the point and its base length units back along the line, reaching
    // 0.35 of the length to each side of the line.
    head << tip << base + normal * (length * 0.35) << base - normal * (length * 0.35);
    // Saving and restoring keeps the caller's pen and brush for the lines drawn after the head.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(painter.pen().color());
    painter.drawPolygon(head);
    painter.restore();
}

}  // namespace

void drawSetupScene(QPainter& painter, const QRectF& area, SetupDrawingKind kind) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Taking the smaller ratio keeps the scene's proportions, and the translation splits the
    // leftover space evenly. For example, a 640 x 372 area gives a scale of 1 and a 160-unit
    // margin on the left and right.
    const double scale = std::min(area.width() / kSceneWidth, area.height() / kSceneHeight);
    painter.translate(area.left() + (area.width() - kSceneWidth * scale) / 2,
                      area.top() + (area.height() - kSceneHeight * scale) / 2);
    painter.scale(scale, scale);

    const double theta = qDegreesToRadians(kDrawnAngleDegrees);
    // In y-down coordinates this points up and to the left at the drawn angle. With these
    // constants the focus lands near (250, 345), below the couch, and the detector centre near
    // (105, 94), above the phantom.
    const QPointF towardsDetector(-std::sin(theta), -std::cos(theta));
    const QPointF across(std::cos(theta), -std::sin(theta));  // perpendicular, to the right
    const QPointF focus = kEntryPoint - towardsDetector * kFocusDistance;
    const QPointF detectorCentre = kEntryPoint + towardsDetector * kDetectorDistance;

    const QPen thin(Qt::black, 1.0);
    const QPen thick(Qt::black, 3.0, Qt::SolidLine, Qt::FlatCap);
    const QPen centralRayPen(Qt::black, 2.5, Qt::SolidLine, Qt::FlatCap);

    // Phantom: hatched block on the couch.
    painter.setPen(thin);
    // The white fill comes first because a pattern brush leaves its gaps unpainted; the hatching
    // then lies on white rather than on the widget's background.
    painter.setBrush(Qt::white);
    painter.drawRect(kBody);
    painter.setBrush(QBrush(Qt::black, Qt::BDiagPattern));
    painter.drawRect(kBody);

    // Couch.
    painter.setBrush(Qt::white);
    // The couch is drawn after the phantom, so its outline covers the phantom's lower edge, which
    // shares y 215 with the couch top.
    painter.drawRect(kCouch);
    painter.setBrush(Qt::NoBrush);

    // Beam: the two edges (thin) and the central ray (thick), focus to detector.
    painter.setPen(thin);
    // The edges end kBeamHalfWidthAtDetector either side of the detector centre, so the beam is
    // 110 units wide where it meets the 130-unit detector bar.
    painter.drawLine(focus, detectorCentre + across * kBeamHalfWidthAtDetector);
    painter.drawLine(focus, detectorCentre - across * kBeamHalfWidthAtDetector);
    painter.setPen(centralRayPen);
    painter.drawLine(focus, detectorCentre);

    // Image detector: a bar across the central ray.
    painter.setPen(QPen(Qt::black, 7.0, Qt::SolidLine, Qt::FlatCap));
    // Flat caps make the thick bar stop exactly at kDetectorHalfLength on each side.
    painter.drawLine(detectorCentre + across * kDetectorHalfLength,
                     detectorCentre - across * kDetectorHalfLength);

    // X-ray focus.
    painter.setPen(thin);
    painter.setBrush(Qt::white);
    // The focus is drawn after the beam with a white fill, so the rays seem to start at its rim.
    painter.drawEllipse(focus, 5.0, 5.0);
    painter.setBrush(Qt::NoBrush);

    // Angle between the surface normal (vertical) and the central ray.
    painter.setPen(QPen(Qt::black, 1.0, Qt::DashLine));
    // The dashed normal runs 118 units straight down from the entry point, on the focus side of
    // the surface.
    painter.drawLine(kEntryPoint, kEntryPoint + QPointF(0, 118));
    painter.setPen(thin);
    constexpr double arcRadius = 45;
    const QRectF arcBox(kEntryPoint.x() - arcRadius, kEntryPoint.y() - arcRadius, 2 * arcRadius,
                        2 * arcRadius);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
    // at -90 degrees (straight down on screen) and sweeping 30 degrees puts the arc between the
    // dashed normal and the ray towards the focus.
    painter.drawArc(arcBox, -90 * 16, qRound(kDrawnAngleDegrees * 16));

    QFont thetaFont(QStringLiteral("Liberation Serif"));
    thetaFont.setPixelSize(17);
    thetaFont.setItalic(true);
    painter.setFont(thetaFont);
    const double bisector = qDegreesToRadians(90 - kDrawnAngleDegrees / 2);
    // The bisector lies 75 degrees from the x axis in y-down terms. The symbol therefore sits
    // midway between the normal and the ray, 60 units out, beyond the arc's 45-unit radius.
    const QPointF thetaAt = kEntryPoint + QPointF(std::cos(bisector), std::sin(bisector)) * 60.0;
    painter.drawText(QRectF(thetaAt - QPointF(10, 10), QSizeF(20, 20)), Qt::AlignCenter,
                     QStringLiteral("θ"));

    painter.setFont(labelFont(12));
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(painter.font());
    // Texts pass through QCoreApplication::translate under one context, so a loaded translator
    // replaces them and the source text shows otherwise.
    const QString focusText = QCoreApplication::translate("velmora::SetupPicture", "Ｘ線焦点");
    // Subtracting half the advance plus 2 centres the label under the focus; the 2 is half of
    // drawLabel's extra box width.
    drawLabel(painter, focus + QPointF(-metrics.horizontalAdvance(focusText) / 2 - 2, 8), focusText,
              false);
    drawLabel(painter, detectorCentre + across * kDetectorHalfLength + QPointF(8, -4),
              QCoreApplication::translate("velmora::SetupPicture", "画像検出器"), false);

    // The main-menu variant marks where the dose is scored and titles the picture; the other
    // variant names the phantom and couch and dimensions the FSD.
    if (kind == SetupDrawingKind::MainMenu) {
        drawLabel(painter, QPointF(kBody.right() - 64, kBody.top() + 8), QCoreApplication::translate("velmora::SetupPicture", "被射体"),
                  true);

        // The entrance surface, where the dose is scored.
        painter.setPen(QPen(QColor(255, 0, 0), 3.5, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(kBody.left(), kBody.bottom()), QPointF(kBody.right(), kBody.bottom()));

        const QString entranceText = QCoreApplication::translate("velmora::SetupPicture", "入射表面線量分布");
        const QPointF entranceLabelAt(10, 290);
        painter.setPen(Qt::black);
        drawLabel(painter, entranceLabelAt, entranceText, false);
        // The pointer runs from just right of the label's start to the phantom's lower edge, 45
        // units in from its left side.
        const QPointF arrowStart(entranceLabelAt.x() + 40, entranceLabelAt.y() - 2);
        const QPointF arrowTip(kBody.left() + 45, kBody.bottom() + 2);
        painter.setPen(QPen(Qt::black, 1.2));
        painter.drawLine(arrowStart, arrowTip);
        // The head is drawn after the shaft, so it covers the shaft's end at the tip.
        drawArrowHead(painter, arrowTip, arrowStart, 9);

        QFont titleFont = labelFont(15);
        titleFont.setBold(true);
        painter.setFont(titleFont);
        painter.drawText(QRectF(0, 4, kSceneWidth, 24), Qt::AlignCenter,
                         QCoreApplication::translate("velmora::SetupPicture", "斜入射照射時の入射表面線量分布"));
    } else {
        drawLabel(painter, QPointF(kBody.right() - 76, kBody.top() + 5),
                  QCoreApplication::translate("velmora::SetupPicture", "ファントム"), true);
        drawLabel(painter, QPointF(kCouch.left() + 4, kCouch.bottom() + 3), QCoreApplication::translate("velmora::SetupPicture", "寝台"),
                  false);

        // FSD: a dimension parallel to the central ray, from the focus to the
        // entrance surface, on the side away from the angle mark.
        constexpr double offset = 52;
        // Both ends of the dimension are shifted 52 units across the ray, to the side away from
        // the angle mark.
        const QPointF focusEnd = focus + across * offset;
        const QPointF surfaceEnd = kEntryPoint + across * offset;
        painter.setPen(thin);
        // Extension line from just beside the focus to a little past the dimension line.
        painter.drawLine(focus + across * 7.0, focusEnd + across * 5.0);
        // The white 5-unit strokes go down first and the thin black ones on top, clearing the
        // hatching and beam lines beneath so the dimension reads as a single line. Swapping the
        // order would hide the black lines.
        painter.setPen(QPen(Qt::white, 5.0));
        painter.drawLine(kEntryPoint + across * 4.0, surfaceEnd + across * 5.0);
        painter.drawLine(focusEnd, surfaceEnd);
        painter.setPen(thin);
        painter.drawLine(kEntryPoint + across * 4.0, surfaceEnd + across * 5.0);
        painter.drawLine(focusEnd, surfaceEnd);
        // Two heads pointing outwards mark both ends of the focus-to-surface distance.
        drawArrowHead(painter, focusEnd, surfaceEnd, 9);
        drawArrowHead(painter, surfaceEnd, focusEnd, 9);
        QFont dimensionFont(QStringLiteral("Liberation Serif"));
        dimensionFont.setPixelSize(14);
        painter.setFont(dimensionFont);
        drawLabel(painter, (focusEnd + surfaceEnd) / 2 + QPointF(6, -8), QStringLiteral("FSD"), true);
    }
    // Restoring undoes the translation, the scale and the antialiasing hint, so the caller's
    // painter is left as it was given.
    painter.restore();
}

SetupPicture::SetupPicture(SetupDrawingKind kind, const QColor& background, QWidget* parent)
    : QWidget(parent), kind_(kind), background_(background) {}

void SetupPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    // The scene is drawn four pixels inside the widget after the whole widget has been filled with
    // the background.
    drawSetupScene(painter, QRectF(rect()).adjusted(4, 4, -4, -4), kind_);
}

QPixmap programIconPixmap(int sizePixels) {
    QPixmap pixmap(sizePixels, sizePixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are in a 32-unit box, and the scale maps it onto the requested size; a
    // 16-pixel icon draws everything at half size.
    painter.scale(sizePixels / 32.0, sizePixels / 32.0);
    // A water block struck obliquely by a beam from a focus at the lower right.
    painter.setPen(QPen(QColor(20, 40, 120), 1.0));
    painter.setBrush(QColor(120, 190, 255));
    painter.drawRect(QRectF(2, 4, 28, 12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 210, 0, 220));
    QPolygonF beam;
    // The beam triangle runs from the focus at the lower right up to the block's lower edge at y
    // 16.
    beam << QPointF(25, 29) << QPointF(8, 16) << QPointF(20, 16);
    painter.drawPolygon(beam);
    painter.setPen(QPen(QColor(255, 0, 0), 2.0));
    // The red line over the beam's top marks the entrance surface on the block.
    painter.drawLine(QPointF(7, 16), QPointF(21, 16));
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(Qt::white);
    // The focus is drawn last, so its white disc covers the beam's apex.
    painter.drawEllipse(QPointF(25, 28), 2.5, 2.5);
    return pixmap;
}

QIcon programIcon() {
    QIcon icon;
    // Several sizes let QIcon choose the nearest pixmap for each place, instead of scaling one
    // image.
    for (const int size : {16, 24, 32, 48, 64}) icon.addPixmap(programIconPixmap(size));
    return icon;
}

}  // namespace velmora
