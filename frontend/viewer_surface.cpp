/*
 * Keeps a picture area's pixels in an off-screen image that every paint copies to the widget, and
 * lays out text lines in that same image. The widget's mouse moves and presses go out as signals
 * carrying pixel positions. LineObject and RectangleOverlay are separate child widgets. They are
 * placed by setting their geometry, painted in flat colour, and let mouse events pass through to
 * the surface beneath.
 */
#include "frontend/viewer_surface.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace velmora {

DrawingSurface::DrawingSurface(QSize pixelSize, const QColor& background, QWidget* parent)
    : QWidget(parent),
      image_(pixelSize, QImage::Format_RGB32),
      background_(background) {
    // The widget is fixed at the image's size, so each image pixel is one widget pixel and mouse
    // positions index the image directly.
    setFixedSize(pixelSize);
    // paintEvent covers the whole widget with the image, so Qt need not erase the background
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    image_.fill(background_);
}

void DrawingSurface::clear() {
    image_.fill(background_);
    printedLines_.clear();
    update();
}

void DrawingSurface::printLine(const QString& text) {
    // Lines advance by the font's em, as the header's eighteen lines were laid
    // out to fit the area; the CJK face's own line gap is much wider and would
    // push the last lines out of it.
    const double emPixels = font().pointSizeF() * logicalDpiY() / 72.0;
    // Example: a 9 pt font at 96 dpi gives an em of 9 * 96 / 72 = 12 px and a step of 12. The
    // third line (index 2) then starts at 24, and its baseline sits at 24 + ceil(10.56) = 35.
    const double lineStep = std::round(emPixels);
    const double top = lineStep * printedLines_.size();
    QPainter painter(&image_);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPointF(0, top + std::ceil(emPixels * 0.88)), text);
    // The count of stored lines sets the next line's row, so clear() restarts printing at the top.
    printedLines_ << text;
    update();
}

void DrawingSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

void DrawingSurface::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event->position());
    // A drag is reported only while at least one button is held; the plain move is reported either
    // way.
    if (event->buttons() != Qt::NoButton) emit mouseDragged(event->position(), event->buttons());
    QWidget::mouseMoveEvent(event);
}

void DrawingSurface::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->position(), event->button());
    QWidget::mousePressEvent(event);
}

LineObject::LineObject(Qt::Orientation orientation, const QColor& colour, QWidget* parent)
    : QWidget(parent), orientation_(orientation), colour_(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineObject::place(int at, int from, int to) {
    if (orientation_ == Qt::Horizontal) {
        // Both ends are included: from 3 to 7 gives a length of 5 pixels.
        setGeometry(from, at, to - from + 1, 1);
    } else {
        setGeometry(at, from, 1, to - from + 1);
    }
}

void LineObject::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colour_);
}

}  // namespace velmora

namespace velmora {

RectangleOverlay::RectangleOverlay(const QColor& light, Qt::PenStyle style, QWidget* parent)
    : QWidget(parent), light_(light), style_(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void RectangleOverlay::outline(int left, int top, int right, int bottom) {
    // Two pixels outside the bins on every side.
    setGeometry(left - 2, top - 2, right - left + 5, bottom - top + 5);
}

void RectangleOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A one-pixel drawRect also paints the rect's right and bottom edges, so the rect is shrunk by
    // one to keep them inside the widget. With the example above, the dark line falls on columns 8
    // and 14 and the light one on 9 and 13, leaving the bins untouched.
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(outer);
    painter.setPen(QPen(light_, 1, style_));
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
}

}  // namespace velmora
