// A picture area that keeps what is drawn on it: the drawing goes into an
// image, and painting shows the image, so covered parts come back unchanged.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

namespace velmora {

class DrawingSurface : public QWidget {
    Q_OBJECT
public:
    DrawingSurface(QSize pixelSize, const QColor& background, QWidget* parent);

    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    const QColor& background() const { return background_; }

    // Fills the area with its background and forgets printed text.
    void clear();
    // Prints one line of text below the previous one, starting at the top-left
    // corner after each clear, in the surface's font.
    void printLine(const QString& text);
    // The lines printed since the last clear, as the operator reads them.
    const QStringList& printedLines() const { return printedLines_; }

    // Call after drawing into image() directly.
    void imageChanged() { update(); }

signals:
    // Cursor position in pixels of the area (with mouse tracking on).
    void mouseMoved(QPointF pixel);
    // The same with the buttons held down, and a press; the viewer selects
    // rectangles with them.
    void mouseDragged(QPointF pixel, Qt::MouseButtons buttons);
    void mousePressed(QPointF pixel, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage image_;
    QColor background_;
    QStringList printedLines_;
};

// A thin line object over a picture area (fixed guides, the cross-hair): a
// one-pixel widget of one colour that never takes the mouse.
class LineObject : public QWidget {
    Q_OBJECT
public:
    LineObject(Qt::Orientation orientation, const QColor& colour, QWidget* parent);
    // Horizontal: row `at` from column `from` to `to`; vertical: column `at`.
    void place(int at, int from, int to);
    Qt::Orientation orientation() const { return orientation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
    QColor colour_;
};

// A rectangle outline over a picture area (the selected area, the peak
// square): a dark line with a light one inside, visible on every band colour,
// never taking the mouse.
class RectangleOverlay : public QWidget {
    Q_OBJECT
public:
    RectangleOverlay(const QColor& light, Qt::PenStyle style, QWidget* parent);
    // Outlines the pixels from (left, top) to (right, bottom), both included.
    void outline(int left, int top, int right, int bottom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor light_;
    Qt::PenStyle style_;
};

}  // namespace velmora
