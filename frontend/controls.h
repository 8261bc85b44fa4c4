// Building blocks of the main menu and dialogs: named controls placed in twips,
// with the fonts and colours of their layout.
#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace velmora::ui {

// The push button of every window. With the focus it is pressed by Enter and
// keypad Enter as well as by Space, as desktop operators expect (a plain
// QPushButton reacts to Enter only as the default button of a dialog). Given a
// face colour it paints its face flat in that colour inside a raised edge
// (sunken while pressed), instead of the style's shaded face.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton(const QString& text = {}, QWidget* parent = nullptr);

    void setFaceColour(const QColor& colour);
    QColor faceColour() const { return faceColour_; }  // invalid: the style paints the face

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor faceColour_;
};

// A command button placed in twips whose face is painted flat in `background`.
QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text, int leftTwips,
                        int topTwips, int widthTwips, int heightTwips, const QFont& font,
                        const QColor& background);

// A label with a transparent background, sized to its text.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int leftTwips,
                  int topTwips, const QFont& font, const QColor& colour = QColor(0, 0, 0));

// A single-line text box with centred text.
QLineEdit* makeTextBox(QWidget* parent, const QString& name, int leftTwips, int topTwips,
                       int widthTwips, int heightTwips, const QFont& font);

// Fixed client size in twips; the window cannot be resized.
void setFixedClientSize(QWidget* window, int widthTwips, int heightTwips);

// Places the window's client area in the middle of its screen.
void centreOnScreen(QWidget* window);

}  // namespace velmora::ui
