// The result viewer as the tests drive it: a viewer as the main menu opens
// it, its controls by name, and message boxes answered while an action runs.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "frontend/dose_plot.h"
#include "frontend/form1.h"
#include "frontend/module1.h"
#include "frontend/viewer_surface.h"

namespace velmora::testing {

struct SeenWarning {
    int count = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs `action` and answers every message box that it opens with OK,
// recording what the box showed.
inline SeenWarning answeringWarnings(const std::function<void()>& action) {
    SeenWarning seen;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            ++seen.count;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

// A viewer as the main menu opens it, shown, with its controls at hand.
struct Viewer {
    velmora::Module1 module1;
    std::unique_ptr<velmora::Form1> form = std::make_unique<velmora::Form1>(module1);

    Viewer() {
        form->prepareForMainMenu();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) qWarning("viewer window not exposed");
    }

    template <class T>
    T* find(const char* name) const {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr) qFatal("no control named %s", name);
        return child;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QLineEdit* box(const char* name) const { return find<QLineEdit>(name); }
    velmora::DrawingSurface* area(const char* name) const { return find<velmora::DrawingSurface>(name); }
    QListWidget* fileList() const { return find<QListWidget>("File1"); }

    QStringList listedFiles() const {
        QStringList names;
        for (int row = 0; row < fileList()->count(); ++row) names << fileList()->item(row)->text();
        return names;
    }
    void clickFile(const QString& name) const {
        const auto items = fileList()->findItems(name, Qt::MatchExactly);
        if (items.size() != 1) qFatal("file %s is not listed", qPrintable(name));
        QTest::mouseClick(fileList()->viewport(), Qt::LeftButton, {},
                          fileList()->visualItemRect(items[0]).center());
    }
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    void loadAndDraw(const QString& name) const {
        clickFile(name);
        click("Command14");
        click("Command2");
    }
    void moveOnMap(QPointF pixel) const {
        velmora::DrawingSurface* map = area("Picture1");
        QMouseEvent move(QEvent::MouseMove, pixel, map->mapToGlobal(pixel), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(map, &move);
    }
    QStringList readout() const {
        QStringList texts;
        for (const char* name : {"Text4", "Text5", "Text8", "Text9", "Text10"}) texts << box(name)->text();
        return texts;
    }
    QStringList limits() const {
        QStringList texts;
        for (const char* name : {"Text1", "Text6", "Text7", "Text13", "Text14", "Text15", "Text16",
                                 "Text17", "Text19", "Text20", "Text21"}) {
            texts << box(name)->text();
        }
        return texts;
    }
    // Which of OK, map, redraw, return and Reset are enabled.
    QList<bool> buttonStates() const {
        return {button("Command14")->isEnabled(), button("Command2")->isEnabled(),
                button("Command3")->isEnabled(), button("Command6")->isEnabled(),
                button("Command1")->isEnabled()};
    }
    // The map pixel of a bin below (iy) or above (1 - iy) the X axis, as shown.
    QColor shownMapPixel(int ix, int y) const {
        const QImage shown = area("Picture1")->grab().toImage();
        return shown.pixelColor(ix, y + velmora::plot::kMapYOrigin);
    }
};

}  // namespace velmora::testing
