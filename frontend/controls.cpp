#include "frontend/controls.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <qdrawutil.h>

#include "frontend/ui_common.h"

namespace velmora::ui {

CommandButton::CommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // No window of the front end is a dialog with a default button; Enter is
    // handled here for the button that has the focus.
    setAutoDefault(false);
}

void CommandButton::setFaceColour(const QColor& colour) {
    faceColour_ = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Button, colour);
    setPalette(palette);
    update();
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A key held down repeats; it still presses the button once.
        if (!event->isAutoRepeat()) click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CommandButton::paintEvent(QPaintEvent* event) {
    if (!faceColour_.isValid()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool sunken = isDown() || isChecked();
    const QBrush face(faceColour_);
    qDrawWinButton(&painter, rect(), palette(), sunken, &face);

    // Text and icon as the style lays them out (greyed when disabled), moved
    // one pixel down and right while the button is held down.
    option.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (sunken) option.rect.translate(1, 1);
    painter.drawControl(QStyle::CE_PushButtonLabel, option);

    // The focus shows as a dotted frame on the face whenever the button has
    // it, also when a window moved it there (the style would show it only
    // after Tab), since Enter then presses this button.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(4, 4, -5, -5));
    }
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text, int leftTwips,
                        int topTwips, int widthTwips, int heightTwips, const QFont& font,
                        const QColor& background) {
    auto* button = new CommandButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(twipsRect(leftTwips, topTwips, widthTwips, heightTwips));
    button->setFont(font);
    button->setFaceColour(background);
    return button;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int leftTwips,
                  int topTwips, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    label->move(px(leftTwips), px(topTwips));
    label->adjustSize();
    return label;
}

QLineEdit* makeTextBox(QWidget* parent, const QString& name, int leftTwips, int topTwips,
                       int widthTwips, int heightTwips, const QFont& font) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(twipsRect(leftTwips, topTwips, widthTwips, heightTwips));
    box->setFont(font);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

void setFixedClientSize(QWidget* window, int widthTwips, int heightTwips) {
    window->setFixedSize(px(widthTwips), px(heightTwips));
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect client = window->geometry();
    client.moveCenter(screen->availableGeometry().center());
    window->move(client.topLeft());
}

}  // namespace velmora::ui
