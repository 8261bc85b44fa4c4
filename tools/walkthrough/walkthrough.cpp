// velmora-walkthrough OUT_DIR [--lang ja|en] [--photons N]: a study through
// the windows as a new user makes it, with a screenshot of every step:
// X-TUBEX (Save), the geometry with the angle calculator, the launch dialog
// with the track-length estimator, velmc's terminal before and after the run,
// the finished run, the viewer (map, read-out, a dragged area, the peak
// square), the relative-error map, absolute dose and the export menu; and the
// same study as a reference run for the comparison of the two maps. Runs the
// real velmc in a real terminal; needs an X display (Xvfb) and xdotool.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "frontend/application.h"
#include "frontend/form1.h"
#include "frontend/form2.h"
#include "frontend/form3.h"
#include "frontend/form4.h"
#include "frontend/form5.h"
#include "frontend/language.h"
#include "frontend/process_launcher.h"
#include "frontend/viewer_surface.h"
#include "tools/xtubex/spectrum_model.h"
#include "tools/xtubex/tables.h"
#include "tools/xtubex/xtubex_window.h"

using namespace velmora;

namespace {

QString outDir;

void save(const QImage& image, const QString& name) {
    const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}
void shoot(QWidget& window, const QString& name) {
    QTest::qWait(200);
    save(window.grab().toImage(), name);
}

template <typename T>
T* child(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no %s", name);
    return found;
}
void press(QWidget& window, const char* button) { QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton); }
void type(QWidget& window, const char* box, const QString& text) { child<QLineEdit>(window, box)->setText(text); }

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QStringList terminalWindows() {
    const QString ids =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("xterm")});
    return ids.isEmpty() ? QStringList{} : ids.split(u'\n');
}

// The terminal window velmc runs in, once it is there and drawn: its X id.
QString waitForTerminal(const QStringList& before) {
    for (int i = 0; i < 200; ++i) {
        for (const QString& id : terminalWindows()) {
            if (!before.contains(id)) {
                QTest::qWait(1500);
                return id;
            }
        }
        QTest::qWait(100);
    }
    qFatal("no terminal appeared");
}

// The terminal's part of the screen.
void shootTerminal(const QString& id, const QString& name) {
    QTest::qWait(500);
    const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& line : geometry.split(u'\n')) {
        const QStringList pair = line.split(u'=');
        if (pair.size() != 2) continue;
        if (pair[0] == QStringLiteral("X")) x = pair[1].toInt();
        if (pair[0] == QStringLiteral("Y")) y = pair[1].toInt();
        if (pair[0] == QStringLiteral("WIDTH")) width = pair[1].toInt();
        if (pair[0] == QStringLiteral("HEIGHT")) height = pair[1].toInt();
    }
    save(QGuiApplication::primaryScreen()->grabWindow(0, x, y, width, height).toImage(), name);
}

void pressEnterIn(const QString& id) {
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
}

// X-TUBEX as the main menu starts it, shown in this process so that the
// walk-through can press its "Save".
class WalkthroughLauncher : public ProcessLauncher {
public:
    explicit WalkthroughLauncher(const xtubex::SpectrumModel& model) : model_(model) {}
    LaunchResult startSpectrumTool(const QString&) override {
        spectrumTool = std::make_unique<xtubex::XTubexWindow>(model_);
        spectrumTool->resize(1060, 600);
        spectrumTool->move(60, 60);
        spectrumTool->show();
        return LaunchResult::success();
    }
    LaunchResult startEngine(const EngineLaunch& launch) override { return system_.startEngine(launch); }
    std::unique_ptr<xtubex::XTubexWindow> spectrumTool;

private:
    const xtubex::SpectrumModel& model_;
    SystemProcessLauncher system_;
};

// One study through the launch dialog, velmc's terminal and its end.
void runStudy(Application& application, const QString& name, const QString& photons, bool trackLength,
              const QString& shotPrefix, QStringList& notices) {
    Form2& menu = application.form2();
    press(menu, "Command3");
    Form5& launch = application.form5();
    child<QRadioButton>(launch, trackLength ? "TrackLengthRun" : "ReferenceRun")->setChecked(true);
    type(launch, "Text1", name);
    type(launch, "Text2", photons);
    if (!shotPrefix.isEmpty()) shoot(launch, shotPrefix + QStringLiteral("launch"));
    const int noticesBefore = notices.size();
    const QStringList terminalsBefore = terminalWindows();
    press(launch, "Command1");
    const QString terminal = waitForTerminal(terminalsBefore);
    if (!shotPrefix.isEmpty()) shootTerminal(terminal, shotPrefix + QStringLiteral("terminal-waits"));
    pressEnterIn(terminal);
    const QString result = application.workingFilePath(name + QStringLiteral(".ddat"));
    while (!QFile::exists(result)) QTest::qWait(200);
    if (!shotPrefix.isEmpty()) shootTerminal(terminal, shotPrefix + QStringLiteral("terminal-done"));
    pressEnterIn(terminal);
    while (notices.size() == noticesBefore) QTest::qWait(200);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-walkthrough OUT_DIR [--lang ja|en] [--photons N]\n");
        return 2;
    }
    outDir = arguments[0];
    QDir().mkpath(outDir);
    const Language language = parseLanguageOption(arguments).language.value_or(Language::Japanese);
    const int photonsAt = arguments.indexOf(QStringLiteral("--photons"));
    const QString photons = photonsAt >= 0 && photonsAt + 1 < arguments.size() ? arguments[photonsAt + 1]
                                                                               : QStringLiteral("1.00E+07");
    const InstalledTranslations translations(language, QStringLiteral("velmora"));
    // X-TUBEX's own catalogue, for its window in this process.
    const InstalledTranslations spectrumToolTranslations(language, QStringLiteral("xtubex"));

    QTemporaryDir study;
    for (const char* table : {"Water.mix", "Water.xfs", "Mus-XP.dat"})
        QFile::copy(QDir(QStringLiteral(VELMORA_DATA_DIR)).filePath(QString::fromLatin1(table)),
                    QDir(study.path()).filePath(QString::fromLatin1(table)));
    QDir::setCurrent(study.path());

    const xtubex::SpectrumModel model(xtubex::loadEmbeddedTables());
    WalkthroughLauncher launcher(model);
    Application application(launcher, study.path());
    QTemporaryDir settings;
    application.setSettingsFile(settings.filePath(QStringLiteral("velmora.ini")));
    QStringList notices;
    QPointer<QMessageBox> lastBox;
    const auto showBox = [&](QWidget* parent, const QString& text, QMessageBox::Icon icon) {
        notices << text;
        auto* box = new QMessageBox(icon, QStringLiteral("Velmora"), text, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        lastBox = box;
    };
    application.setNoticeHandler([&](QWidget* parent, const QString& text) { showBox(parent, text, QMessageBox::Information); });
    application.setWarningHandler([&](QWidget* parent, const QString& text) { showBox(parent, text, QMessageBox::Warning); });

    // 1. Main menu, and X-TUBEX from its first button: "Save" writes B_TUBEX.dat.
    application.start();
    Form2& menu = application.form2();
    shoot(menu, QStringLiteral("01-main-menu"));
    press(menu, "Command1");
    xtubex::XTubexWindow& spectrum = *launcher.spectrumTool;
    shoot(spectrum, QStringLiteral("02-spectrum"));
    press(spectrum, "saveButton");
    shoot(spectrum, QStringLiteral("02-spectrum-saved"));
    spectrum.hide();

    // 2. Geometry, the angle from the calculator (RAO 30°, cranial 0°).
    press(menu, "Command2");
    Form3& geometry = application.form3();
    press(geometry, "Command3");
    Form4& calculator = application.form4();
    type(calculator, "Text1", QStringLiteral("30"));
    type(calculator, "Text2", QStringLiteral("0"));
    press(calculator, "Command1");
    shoot(calculator, QStringLiteral("03-calculator"));
    press(calculator, "Command2");
    shoot(geometry, QStringLiteral("03-geometry"));
    press(geometry, "Command1");

    // 3. The track-length run through velmc's terminal, then the reference run.
    runStudy(application, QStringLiteral("default"), photons, true, QStringLiteral("04-"), notices);
    if (lastBox) {
        shoot(*lastBox, QStringLiteral("05-finished"));
        lastBox->close();
    }
    runStudy(application, QStringLiteral("reference"), photons, false, QString(), notices);
    if (lastBox) lastBox->close();

    // 4. The viewer: file, header, OK, map, read-out, an area and the peak.
    press(menu, "Command4");
    Form1& viewer = application.form1();
    const auto load = [&](const QString& name) {
        auto* list = child<QListWidget>(viewer, "File1");
        const auto items = list->findItems(name, Qt::MatchExactly);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
        press(viewer, "Command14");
        press(viewer, "Command2");
    };
    DrawingSurface* map = child<DrawingSurface>(viewer, "Picture1");
    const auto hover = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, map->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(map, &move);
    };
    load(QStringLiteral("reference.ddat"));
    hover(QPointF(212, 203));
    shoot(viewer, QStringLiteral("06-viewer-reference"));
    load(QStringLiteral("default.ddat"));
    hover(QPointF(212, 203));
    shoot(viewer, QStringLiteral("07-viewer-track-length"));
    viewer.selectRect(MapRect{170, 250, -30, 31});
    hover(QPointF(212, 203));
    shoot(viewer, QStringLiteral("08-viewer-area"));

    // 5. The relative-error map.
    press(viewer, "ErrorMapButton");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("UncertaintyMapWindow") && window->isVisible()) {
            shoot(*window, QStringLiteral("09-relative-error"));
            window->hide();
        }
    }

    // 6. Absolute dose: 10 mGy at the reference point 60 cm from the focus.
    child<QCheckBox>(viewer, "AbsoluteDose")->setChecked(true);
    type(viewer, "KermaValue", QStringLiteral("10"));
    child<QComboBox>(viewer, "KermaPoint")->setCurrentIndex(1);
    type(viewer, "KermaDistance", QStringLiteral("60"));
    hover(QPointF(212, 203));
    shoot(viewer, QStringLiteral("10-absolute"));

    // 7. The export menu, shot while it is open.
    QTimer::singleShot(600, [&] {
        if (auto* menuShown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // The lower right of the viewer with the open menu.
            const QRect area = QRect(viewer.mapToGlobal(QPoint(viewer.width() / 2, viewer.height() - 300)),
                                     viewer.mapToGlobal(QPoint(viewer.width() - 1, viewer.height() - 1)))
                                   .united(menuShown->geometry());
            save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
                 QStringLiteral("11-export"));
            menuShown->close();
        }
    });
    press(viewer, "ExportButton");
    QTest::qWait(300);
    return 0;
}
