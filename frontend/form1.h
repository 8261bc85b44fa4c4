// Form1, "Simulated dose distribution": the result viewer with its file list,
// header display, dose map, legend, profiles and cursor read-out. Below the
// original window lies an area of analysis: how the file was scored and where
// its skin lies, the mean over a rectangle dragged on the map, the highest
// 1 cm² mean, absolute dose from an air kerma, the relative-error map and the
// exports.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formats/result_file.h"
#include "frontend/dose_regions.h"
#include "frontend/skin_geometry.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace velmora {

struct Module1;
class DrawingSurface;
class LineObject;
class RectangleOverlay;
class UncertaintyMapWindow;

// The analysis area's height below the original window, in pixels.
inline constexpr int kViewerAnalysisHeight = 176;

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Module1& module1, QWidget* parent = nullptr);

    // What the main menu's results button does before showing the viewer:
    // refresh the file list, clear the map and header, empty the read-out,
    // hide the hint labels, disable OK / map / redraw, clear mapDrawn.
    void prepareForMainMenu();

    // Re-reads the folder's result files (a run has finished): the selected
    // file stays selected, without its header printed again, when it is
    // still there.
    void refreshFileListKeepingSelection();

    // Band range of the last load (largest total on the central row, smallest
    // inside its primary field).
    double bandMax() const { return bandMax_; }
    double bandMin() const { return bandMin_; }

    // Pictures and numbers out. Each returns an empty text on success and the
    // reason otherwise; the context menus ask for the path and call these.
    QString saveMapImage(const QString& path) const;      // map, legend, limits
    QString saveProfileImage(const QString& path) const;  // the three profiles
    QString saveGridCsv(const QString& path) const;       // all bins of the loaded file
    QString saveProfileCsv(const QString& path) const;    // the central row
    // The maps with their standard errors as a NumPy archive (PATH.npz), and
    // as MetaImage pairs (STEM.total.mhd + .raw, ...) for PATH "STEM.mhd".
    QString saveNumPyArchive(const QString& path) const;
    QString saveMetaImages(const QString& path) const;

    // Absolute dose: milligray per unit of the relative dose (the air kerma
    // at the FSD in mGy), while an air kerma is entered and switched on.
    std::optional<double> milliGrayPerUnit() const { return milliGrayPerUnit_; }

    // The rectangle dragged on the map, and the highest 1 cm² mean of the
    // loaded file.
    const std::optional<MapRect>& selectedRect() const { return selectedRect_; }
    void selectRect(const MapRect& rect);
    const std::optional<PeakSquare>& peakSquare() const { return peak_; }

signals:
    // The return button, or the title-bar close: the main menu shows itself again.
    void returnToMainMenu();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFileAndHeaderControls();
    void buildMapControls();
    void buildReadoutControls();
    void buildNoteControls();
    void buildAnalysisArea();
    QWidget* buildFileInfoGroup();
    QWidget* buildAreaGroup();
    QWidget* buildPeakGroup();
    QWidget* buildAbsoluteGroup();
    QWidget* buildActionsGroup();

    void showLoadedInfo();
    void updateAreaValues();
    void updatePeak();
    void updateAbsoluteDose();
    void updateOverlays();
    void mapPressed(QPointF pixel, Qt::MouseButton button);
    void mapDragged(QPointF pixel, Qt::MouseButtons buttons);
    QString regionText(const RegionMean& mean) const;
    QString lowerBoundNote() const;
    QString valueText(double relativeValue) const;  // "0.000E+00" in the shown unit
    QString unitText() const;                       // "Gy" or "mGy"
    void showErrorMap();
    void showExportMenu();
    void exportWith(const QString& title, const QString& filter, QString (Form1::*save)(const QString&) const);

    void refreshFileList();
    void showHeader(int row);
    void loadDoses();
    void drawMapAndProfiles();
    void redrawMap();
    void reset();
    void returnToMenu();
    void followCursor(QPointF pixel);

    void drawMapWith(const std::array<double, 11>& limits);
    void clearReadout();
    void clearLimitBoxes();
    const QListWidgetItem* selectedFile() const;  // the selected entry, if any
    QStringList exportTitleLines() const;
    void showMapMenu(QPoint at);
    void showProfileMenu(QPoint at);
    using SaveFunction = QString (Form1::*)(const QString&) const;
    QString csvTitleLine() const;
    void showSaveMenu(QWidget* area, QPoint at, SaveFunction saveImage, SaveFunction saveCsv);
    void warn(const QString& text);

    Module1& module1_;
    double bandMax_ = 0;
    double bandMin_ = 0;
    bool shownBefore_ = false;
    int selectedRowAtPress_ = -1;

    // The file whose doses are loaded, with its header, for exports.
    QString loadedFileName_;
    QByteArray loadedPathBytes_;  // the name that opens the loaded file
    std::array<std::string, kResultHeaderLines> loadedHeader_;
    std::vector<double> loadedStandardErrors_;  // from a matching uncertainty file, or empty
    std::string loadedEstimator_;               // "analog", "track-length", or empty (no such file)
    std::optional<double> loadedFsd_;           // cm, as the header states it
    std::optional<SkinGeometry> loadedSkin_;
    std::optional<MapRect> selectedRect_;
    std::optional<PeakSquare> peak_;
    std::optional<double> milliGrayPerUnit_;
    std::optional<std::pair<int, int>> dragStart_;  // map column and row under the press

    QListWidget* file1_ = nullptr;
    DrawingSurface* picture4_ = nullptr;  // header display
    DrawingSurface* picture1_ = nullptr;  // map
    DrawingSurface* picture2_ = nullptr;  // profiles
    DrawingSurface* picture5_ = nullptr;  // legend
    LineObject* line2_ = nullptr;         // cross-hair, horizontal
    LineObject* line3_ = nullptr;         // cross-hair, vertical
    QPushButton* command14_ = nullptr;    // OK
    QPushButton* command2_ = nullptr;     // map and profiles
    QPushButton* command3_ = nullptr;     // redraw with edited limits
    QPushButton* command1_ = nullptr;     // Reset
    QPushButton* command6_ = nullptr;     // back to the main menu
    std::array<QLineEdit*, 11> limitBoxes_{};
    QLineEdit* text4_ = nullptr;   // X, cm
    QLineEdit* text5_ = nullptr;   // Y, cm
    QLineEdit* text8_ = nullptr;   // primary
    QLineEdit* text9_ = nullptr;   // scatter
    QLineEdit* text10_ = nullptr;  // total
    QLabel* label32_ = nullptr;
    QLabel* label33_ = nullptr;
    QLabel* label24_ = nullptr;  // the read-out's unit
    std::array<QLabel*, 3> readoutErrors_{};  // +- under the primary, scatter and total boxes

    // The analysis area.
    QLabel* fileInfo_ = nullptr;
    QLabel* areaValues_ = nullptr;
    QLabel* peakValues_ = nullptr;
    QCheckBox* showPeak_ = nullptr;
    QCheckBox* absoluteDose_ = nullptr;
    QLineEdit* kermaValue_ = nullptr;
    QComboBox* kermaPoint_ = nullptr;
    QLineEdit* kermaDistance_ = nullptr;
    QLabel* kermaResult_ = nullptr;
    QPushButton* errorMapButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    RectangleOverlay* selectionMark_ = nullptr;
    RectangleOverlay* peakMark_ = nullptr;
    QPointer<UncertaintyMapWindow> errorMap_;
};

}  // namespace velmora
