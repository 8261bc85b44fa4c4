// The viewer's area of analysis on real widgets: the standard errors under the
// read-out, the mean over a dragged rectangle, the highest 1 cm² mean, and
// absolute dose from an air kerma. Expected values are computed here from the
// files as written, not from the viewer's own routines.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

#include "formats/number_patterns.h"
#include "formats/result_identity.h"
#include "frontend/dose_regions.h"
#include "test_form1_fixtures.h"
#include "viewer_test_support.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Standard errors that differ in every bin and component, so that a wrong
// index or component shows.
double seTotal(int ix, int iy) { return 1e-3 * ix + 1e-5 * iy; }
double sePrimary(int ix, int iy) { return 2e-4 * ix + 3e-6 * iy; }
double seScatter(int ix, int iy) { return 3e-4 * ix + 7e-6 * iy; }

// A field of smoothly varying doses with a hot spot off the central row.
ResultFixture variedFixture() {
    ResultFixture f;
    // Only ix 101 to 300 and iy 1 to 120 are set here; every other bin keeps whatever a fresh
    // ResultFixture holds, so expectations elsewhere come from the parsed file rather than from
    // these formulas.
    for (int ix = 101; ix <= 300; ++ix) {
        for (int iy = 1; iy <= 120; ++iy) {
            // At ix 150, iy 1 the primary is 0.5 + 0.05 − 0.0005 = 0.5495 and the scatter (next
            // line) 0.2 + 0.045 + 0.0002 = 0.2452, a total near 0.795 that the profile test relies
            // on.
            f.primary(ix, iy) = static_cast<float>(0.5 + 0.001 * (ix - 100) - 0.0005 * iy);
            f.scatter(ix, iy) = static_cast<float>(0.2 + 0.0003 * ix + 0.0002 * iy);
        }
    }
    // Adds 0.6 to the primary of 6 columns by 8 rows, 48 bins, which makes these bins clearly the
    // hottest in the field.
    for (int ix = 231; ix <= 236; ++ix)
        for (int iy = 40; iy <= 47; ++iy) f.primary(ix, iy) += 0.6f;
    return f;
}

// The uncertainty file the engine would write beside `resultBytes`.
std::string uncertaintyFileFor(const std::string& resultName, const ResultFixture& fixture,
                               const std::string& resultBytes) {
    // The identity line is built from the result's name, parameters and bytes, so this file
    // matches only the result written from the same bytes.
    std::string text =
        formatIdentityLine(resultIdentity(resultName, fixture.parameters, resultBytes)) + "; estimator=track-length\r\n" +
        "# standard errors\r\nix,iy,x_cm,y_cm,total,total_se,primary,primary_se,scatter,scatter_se\r\n";
    char line[200];
    for (int ix = 1; ix <= kResultXBins; ++ix) {
        for (int iy = 1; iy <= kResultYBins; ++iy) {
            // Bins are laid out with iy fastest: bin (ix, iy) sits at (ix − 1) · kResultYBins +
            // (iy − 1).
            const double primary = fixture.primaryDoses[(ix - 1) * kResultYBins + (iy - 1)];
            const double scatter = fixture.scatterDoses[(ix - 1) * kResultYBins + (iy - 1)];
            // Doses go out with six significant digits and errors with seventeen, so every error
            // parses back to exactly the double the se functions return; x_cm and y_cm are written
            // as 0.
            std::snprintf(line, sizeof line, "%d,%d,0,0,%.6g,%.17g,%.6g,%.17g,%.6g,%.17g\r\n", ix, iy, primary + scatter,
                          seTotal(ix, iy), primary, sePrimary(ix, iy), scatter, seScatter(ix, iy));
            text += line;
        }
    }
    return text;
}

// Produces the same text the viewer is expected to show for `value` with `decimals` digits after
// the point.
QString scientific(double value, int decimals) { return QString::fromStdString(formatScientificPattern(value, decimals)); }

void drag(const Viewer& v, QPointF from, QPointF to) {
    DrawingSurface* map = v.area("Picture1");
    QTest::mousePress(map, Qt::LeftButton, {}, from.toPoint());
    // A hand-built move event carries the held left button in its buttons; the press before and
    // the release after make this one complete drag from `from` to `to`.
    QMouseEvent move(QEvent::MouseMove, to, map->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, {}, to.toPoint());
}

// "総線量 1.234E+00 ± 1.2E-03 Gy": the value and its error in a group's text.
std::pair<QString, QString> shownMean(const QString& text, const QString& name) {
    // Matches the name, a space, the value, " ± ", the error and a space; with no match both
    // strings come back empty, so the comparison fails with empty text instead of reading a
    // missing capture.
    const QRegularExpressionMatch match =
        QRegularExpression(name + QStringLiteral(R"( (\S+) ± (\S+) )")).match(text);
    return match.hasMatch() ? std::pair{match.captured(1), match.captured(2)} : std::pair{QString(), QString()};
}

}  // namespace

// Every test loads files from the temporary directory set up once in initTestCase, and compares
// the viewer's widgets with values computed from the parsed file and the se functions.
class TestViewerAnalysis : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readoutShowsTheStandardErrorOfTheBinUnderTheCursor_data();
    void readoutShowsTheStandardErrorOfTheBinUnderTheCursor();
    void readoutShowsNoErrorWithoutTheUncertaintyFile();
    void rectangleMeanIsTheMeanOfTheFilesBins_data();
    void rectangleMeanIsTheMeanOfTheFilesBins();
    void windowMaximumMatchesABruteForceSearch();
    void peakSquareMatchesABruteForceSearchOverTheMap();
    void absoluteModeScalesReadoutAreasAndExports();
    void headerDisplayNamesTheEstimatorAndTheSkin();
    void profilesLieOnBandsOfOneStandardError();

private:
    // The doses as the result file holds them (four significant digits).
    double primary(int ix, int iy) const { return doses_.primary[(ix - 1) * kResultYBins + (iy - 1)]; }
    double scatter(int ix, int iy) const { return doses_.scatter[(ix - 1) * kResultYBins + (iy - 1)]; }

    // Made the current directory for the whole run, so the files written and loaded by bare name
    // live here and are removed with it.
    QTemporaryDir directory_;
    QString previousDirectory_;
    // Built once when the test object is constructed, before initTestCase writes its bytes.
    ResultFixture varied_ = variedFixture();
    // Parsed from the written bytes, so the expectations use the file's own rounding and not the
    // fixture's floats.
    ResultDoses doses_;
};

void TestViewerAnalysis::initTestCase() {
    // Saved so cleanupTestCase can leave the temporary directory before it is deleted.
    previousDirectory_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(directory_.path()));
    const std::string bytes = varied_.bytes();
    ResultFixture::writeBytes("varied.ddat", bytes);
    // The name is the result's name plus ".unc.csv"; the viewer is expected to find the errors
    // under that name.
    ResultFixture::writeBytes("varied.ddat.unc.csv", uncertaintyFileFor("varied.ddat", varied_, bytes));
    ResultFixture::writeBytes("plain.ddat", bytes);  // the same doses, no uncertainty file
    // Parsed under the same name the identity line was built from.
    doses_ = parseResultDoses(bytes, "varied.ddat");
}

void TestViewerAnalysis::cleanupTestCase() { QDir::setCurrent(previousDirectory_); }

void TestViewerAnalysis::readoutShowsTheStandardErrorOfTheBinUnderTheCursor_data() {
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<int>("ix");
    QTest::addColumn<int>("iy");
    // Below the X axis row iy is drawn at y = iy, above it at y = 1 - iy.
    QTest::newRow("below the axis") << QPointF(150, 200 + 30) << 150 << 30;
    // y 156 is map row −44, which above the axis is iy = 1 − (−44) = 45, inside the hot spot.
    QTest::newRow("above the axis") << QPointF(233, 200 - 44) << 233 << 45;
    QTest::newRow("central row") << QPointF(210, 200 + 1) << 210 << 1;
    // Outside the block the fixture sets, so the expected doses are whatever the file holds there;
    // the uncertainty file still has a line for every bin.
    QTest::newRow("outside the field") << QPointF(20, 200 + 190) << 20 << 190;
}

void TestViewerAnalysis::readoutShowsTheStandardErrorOfTheBinUnderTheCursor() {
    QFETCH(QPointF, pixel);
    QFETCH(int, ix);
    QFETCH(int, iy);
    Viewer v;
    v.loadAndDraw("varied.ddat");
    v.moveOnMap(pixel);
    // The dose readout uses three decimals and each error label two, each prefixed with "± ".
    QCOMPARE(v.box("Text8")->text(), scientific(primary(ix, iy), 3));
    QCOMPARE(v.find<QLabel>("Text8Error")->text(), QStringLiteral("± ") + scientific(sePrimary(ix, iy), 2));
    QCOMPARE(v.find<QLabel>("Text9Error")->text(), QStringLiteral("± ") + scientific(seScatter(ix, iy), 2));
    QCOMPARE(v.find<QLabel>("Text10Error")->text(), QStringLiteral("± ") + scientific(seTotal(ix, iy), 2));
}

void TestViewerAnalysis::readoutShowsNoErrorWithoutTheUncertaintyFile() {
    Viewer v;
    v.loadAndDraw("varied.ddat");
    v.moveOnMap(QPointF(150, 230));
    // Shows that the error label is filled for a file with errors, so the blank labels below come
    // from the missing file and not from a label that is never set.
    QVERIFY(!v.find<QLabel>("Text10Error")->text().isEmpty());
    v.loadAndDraw("plain.ddat");
    v.moveOnMap(QPointF(150, 230));
    // The total readout still works without errors; only the error labels must be emptied rather
    // than keep the previous file's values.
    QVERIFY(!v.box("Text10")->text().isEmpty());
    for (const char* name : {"Text8Error", "Text9Error", "Text10Error"}) QCOMPARE(v.find<QLabel>(name)->text(), QString());
}

void TestViewerAnalysis::rectangleMeanIsTheMeanOfTheFilesBins_data() {
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<int>("firstColumn");
    QTest::addColumn<int>("lastColumn");
    QTest::addColumn<int>("firstRow");  // map rows: iy below the axis, 1 - iy above it
    QTest::addColumn<int>("lastRow");
    // Columns 140 to 160 and rows 10 to 25: 21 × 16 = 336 bins, all below the axis.
    QTest::newRow("below the axis") << QPointF(140, 210) << QPointF(160, 225) << 140 << 160 << 10 << 25;
    // Dragged from the lower right to the upper left: columns 228 to 250 and rows −10 to 12, 23 ×
    // 23 = 529 cells; rows −10 to 0 fold onto iy 11 to 1, so iy 1 to 11 each show twice.
    QTest::newRow("across the axis, dragged backwards") << QPointF(250, 212) << QPointF(228, 190) << 228 << 250 << -10 << 12;
    // A press and release on the same pixel selects the single bin at column 233, row 45.
    QTest::newRow("one bin") << QPointF(233, 245) << QPointF(233, 245) << 233 << 233 << 45 << 45;
}

void TestViewerAnalysis::rectangleMeanIsTheMeanOfTheFilesBins() {
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(int, firstColumn);
    QFETCH(int, lastColumn);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    Viewer v;
    v.loadAndDraw("varied.ddat");
    drag(v, from, to);

    // The mean of the file's values over the rectangle as the map shows it,
    // each shown bin once; its error from the file's errors, a bin that shows
    // twice (rows near the axis, both halves) counted twice.
    double sums[3] = {0, 0, 0};
    std::map<std::pair<int, int>, int> times;
    for (int ix = firstColumn; ix <= lastColumn; ++ix) {
        for (int row = firstRow; row <= lastRow; ++row) {
            // The same fold the map uses: row r ≥ 1 is iy r, row r ≤ 0 is iy 1 − r, so rows 0 and
            // 1 both show iy 1.
            const int iy = row >= 1 ? row : 1 - row;
            const double p = primary(ix, iy), s = scatter(ix, iy);
            sums[0] += p + s;
            sums[1] += p;
            sums[2] += s;
            ++times[{ix, iy}];
        }
    }
    // Counts map cells, so a bin shown twice enters the mean twice, matching the sums above.
    const int bins = (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1);
    double variances[3] = {0, 0, 0};
    // A bin shown `count` times adds count · se to the sum, hence count² · se² to the variance:
    // shown twice, it weighs four times a bin shown once.
    for (const auto& [bin, count] : times) {
        variances[0] += std::pow(count * seTotal(bin.first, bin.second), 2);
        variances[1] += std::pow(count * sePrimary(bin.first, bin.second), 2);
        variances[2] += std::pow(count * seScatter(bin.first, bin.second), 2);
    }
    const QString shown = v.find<QLabel>("AreaValues")->text();
    // The label states the cell count in full-width parentheses, for instance "（336 ビン）" for the
    // first row.
    QVERIFY2(shown.contains(QStringLiteral("（%1 ビン）").arg(bins)), qPrintable(shown));
    const char* names[3] = {"総線量", "一次線", "散乱線"};
    for (int c = 0; c < 3; ++c) {
        const auto [mean, error] = shownMean(shown, QString::fromUtf8(names[c]));
        QCOMPARE(mean, scientific(sums[c] / bins, 3));
        // The mean's error is the root of the summed variance over the cell count, shown with one
        // decimal.
        QCOMPARE(error, scientific(std::sqrt(variances[c]) / bins, 1));
    }
    // The rectangle is marked on the map around its bins.
    const QWidget* mark = v.find<QWidget>("SelectionMark");
    QVERIFY(mark->isVisible());
    // Two pixels outside the bins: map column ix is pixel ix, map row r pixel r + 200.
    QCOMPARE(mark->geometry(), QRect(firstColumn - 2, firstRow + 200 - 2, lastColumn - firstColumn + 5,
                                     lastRow - firstRow + 5));
}

void TestViewerAnalysis::windowMaximumMatchesABruteForceSearch() {
    // A fixed seed makes every trial the same from run to run.
    QRandomGenerator random(24);
    // The cases include a window as large as the whole grid (a single position) and a side of 1
    // (the largest single value).
    for (const auto& [width, height, side] : {std::tuple{17, 13, 4}, std::tuple{9, 9, 9}, std::tuple{30, 7, 1},
                                              std::tuple{12, 20, 5}}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<double> values(static_cast<std::size_t>(width) * height);
            // Whole numbers, so that sums are exact and ties are real ties.
            for (double& value : values) value = random.bounded(10);
            int bestColumn = -1, bestRow = -1;
            double best = -1;
            for (int row = 0; row + side <= height; ++row) {
                for (int column = 0; column + side <= width; ++column) {
                    double sum = 0;
                    for (int r = row; r < row + side; ++r)
                        for (int c = column; c < column + side; ++c) sum += values[r * width + c];
                    // A strict comparison keeps the first maximum in scan order, rows outer and
                    // columns inner, so on a tie the expected window is the topmost and then the
                    // leftmost.
                    if (sum > best) {
                        best = sum;
                        bestColumn = column;
                        bestRow = row;
                    }
                }
            }
            const WindowMaximum found = maximumWindowSum(values, width, height, side);
            QCOMPARE(found.sum, best);
            QCOMPARE(found.column, bestColumn);
            QCOMPARE(found.row, bestRow);
        }
    }
}

void TestViewerAnalysis::peakSquareMatchesABruteForceSearchOverTheMap() {
    Viewer v;
    v.loadAndDraw("varied.ddat");
    // Every 10 x 10 square of the map as shown, both halves.
    double best = -1;
    int bestColumn = 0, bestRow = 0;
    // Start rows −199 to 191 and start columns 1 to 391 cover every 10 × 10 square inside map rows
    // −199 to 200 and columns 1 to 400.
    for (int row = -199; row + 9 <= 200; ++row) {
        for (int column = 1; column + 9 <= 400; ++column) {
            double sum = 0;
            for (int r = row; r < row + 10; ++r) {
                const int iy = r >= 1 ? r : 1 - r;
                for (int ix = column; ix < column + 10; ++ix) sum += primary(ix, iy) + scatter(ix, iy);
            }
            // The margin keeps rounding in the sums from moving the best square to a later one of
            // equal value, so the first of equal squares wins.
            if (sum > best + 1e-9) {
                best = sum;
                bestColumn = column;
                bestRow = row;
            }
        }
    }
    QVERIFY(v.form->peakSquare().has_value());
    const MapRect& rect = v.form->peakSquare()->rect;
    QCOMPARE(rect.firstColumn, bestColumn);
    QCOMPARE(rect.firstRow, bestRow);
    QCOMPARE(rect.columns(), 10);
    QCOMPARE(rect.rows(), 10);
    // The hot spot (ix 231 ... 236, iy 40 ... 47) is its core, above the axis.
    QVERIFY(rect.firstColumn <= 231 && rect.lastColumn >= 236);
    // Hot spot rows iy 40 to 47 are drawn above the axis as map rows −39 to −46.
    QVERIFY(rect.firstRow <= -46 && rect.lastRow >= -39);
    // The label shows the square's mean per bin, the sum over its 100 bins divided by 100.
    QVERIFY2(v.find<QLabel>("PeakValues")->text().contains(scientific(best / 100, 3)),
             qPrintable(v.find<QLabel>("PeakValues")->text()));
    QVERIFY(v.find<QWidget>("PeakMark")->isVisible());
    // Unchecking ShowPeak hides the mark while the square itself stays computed.
    v.find<QCheckBox>("ShowPeak")->setChecked(false);
    QVERIFY(!v.find<QWidget>("PeakMark")->isVisible());
}

void TestViewerAnalysis::absoluteModeScalesReadoutAreasAndExports() {
    Viewer v;
    v.loadAndDraw("varied.ddat");
    QCOMPARE(v.find<QLabel>("Label24")->text(), QStringLiteral("Gy"));
    // 2 mGy stated 100 cm from the focus; the file's FSD is 70 cm.
    v.find<QCheckBox>("AbsoluteDose")->setChecked(true);
    v.box("KermaValue")->setText(QStringLiteral("2"));
    v.find<QComboBox>("KermaPoint")->setCurrentIndex(1);
    v.box("KermaDistance")->setText(QStringLiteral("100"));
    // Inverse square from 100 cm to the 70 cm FSD: 2 · (100/70)² ≈ 4.082 mGy, the kerma at the FSD
    // and the factor each relative value is multiplied by.
    const double factor = 2.0 * (100.0 / 70.0) * (100.0 / 70.0);
    QVERIFY(v.form->milliGrayPerUnit().has_value());
    // QCOMPARE on doubles is a fuzzy comparison, so a different order of the same products still
    // passes.
    QCOMPARE(*v.form->milliGrayPerUnit(), factor);
    QCOMPARE(v.find<QLabel>("Label24")->text(), QStringLiteral("mGy"));
    QVERIFY(v.find<QLabel>("KermaResult")->text().contains(QStringLiteral("4.082 mGy")));

    v.moveOnMap(QPointF(150, 230));
    const double total = primary(150, 30) + scatter(150, 30);
    // Both the value and its error scale by the same factor.
    QCOMPARE(v.box("Text10")->text(), scientific(total * factor, 3));
    QCOMPARE(v.find<QLabel>("Text10Error")->text(), QStringLiteral("± ") + scientific(seTotal(150, 30) * factor, 2));

    // A zero-size drag on the read-out pixel selects just that bin, so the area mean must equal
    // the scaled readout.
    drag(v, QPointF(150, 230), QPointF(150, 230));
    const auto [mean, error] = shownMean(v.find<QLabel>("AreaValues")->text(), QStringLiteral("総線量"));
    QCOMPARE(mean, scientific(total * factor, 3));
    QVERIFY(v.find<QLabel>("AreaValues")->text().contains(QStringLiteral(" mGy")));

    QTemporaryDir out;
    QCOMPARE(v.form->saveGridCsv(out.filePath("grid.csv")), QString());
    QFile grid(out.filePath("grid.csv"));
    QVERIFY(grid.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(grid.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY2(lines[1].startsWith(QStringLiteral("# unit: mGy")), qPrintable(lines[1]));
    QCOMPARE(lines[5], QStringLiteral("ix,iy,x_cm,y_cm,total_mGy,total_se_mGy,primary_mGy,primary_se_mGy,scatter_mGy,scatter_se_mGy"));
    const QStringList row = lines[6 + 149 * 200 + 29].split(u',');
    QCOMPARE(row[0], QStringLiteral("150"));
    QVERIFY(std::abs(row[4].toDouble() / (total * factor) - 1) < 1e-9);
    QVERIFY(std::abs(row[5].toDouble() / (seTotal(150, 30) * factor) - 1) < 1e-8);

    // The arrays too, and their description says so. MetaImage: x fastest.
    QCOMPARE(v.form->saveMetaImages(out.filePath("maps.mhd")), QString());
    QFile raw(out.filePath("maps.total.raw"));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray rawBytes = raw.readAll();
    QCOMPARE(rawBytes.size(), qsizetype(400 * 200 * 4));
    float exported = 0;
    // Float32 with x fastest: bin (150, 30) is value (30 − 1) · 400 + (150 − 1), four bytes each;
    // the wider tolerance below covers single precision.
    std::memcpy(&exported, rawBytes.constData() + 4 * ((30 - 1) * 400 + (150 - 1)), 4);
    QVERIFY(std::abs(exported / (total * factor) - 1) < 1e-4);
    QCOMPARE(v.form->saveNumPyArchive(out.filePath("maps.npz")), QString());
    QFile archive(out.filePath("maps.npz"));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray archiveBytes = archive.readAll();
    // The description is a NumPy unicode array: four bytes a character.
    const auto utf32 = [](const QString& text) {
        QByteArray bytes;
        for (const char32_t c : text.toUcs4()) bytes.append(reinterpret_cast<const char*>(&c), 4);
        return bytes;
    };
    QVERIFY(archiveBytes.contains(utf32(QStringLiteral("\"air_kerma_at_fsd_mgy\""))));
    QVERIFY(archiveBytes.contains(utf32(QStringLiteral("\"dose_unit\": \"mGy"))));

    // Switched off, the unit is the relative one again.
    v.find<QCheckBox>("AbsoluteDose")->setChecked(false);
    // Turning the mode off drops the factor altogether, not just the unit label.
    QVERIFY(!v.form->milliGrayPerUnit().has_value());
    QCOMPARE(v.find<QLabel>("Label24")->text(), QStringLiteral("Gy"));
}

void TestViewerAnalysis::headerDisplayNamesTheEstimatorAndTheSkin() {
    Viewer v;
    v.loadAndDraw("varied.ddat");
    const QString info = v.find<QLabel>("FileInfo")->text();
    QVERIFY2(info.contains(QStringLiteral("トラック長")), qPrintable(info));
    QVERIFY(info.contains(QStringLiteral("水、入射表面から 0–2 mm")));
    // The fixture: 30°, FID 100, FSD 70, field 20, couch 1.5 cm.
    const double skin = 70 + 1.5 / std::cos(30 * M_PI / 180);
    QVERIFY2(info.contains(QString::number(skin, 'f', 2) + QStringLiteral(" cm")), qPrintable(info));
    // The 20 cm field at the FID of 100, scaled to the skin: 20 · 71.73 / 100 ≈ 14.35 cm.
    QVERIFY(info.contains(QString::number(20 * skin / 100, 'f', 2) + QStringLiteral(" cm 正方形")));
    QVERIFY(v.button("ExportButton")->isVisible() && v.button("ExportButton")->isEnabled());
    QVERIFY(v.button("ErrorMapButton")->isEnabled());
    v.loadAndDraw("plain.ddat");
    // Without an uncertainty file the estimator is shown as "記録なし", and the error map cannot be
    // opened.
    QVERIFY(v.find<QLabel>("FileInfo")->text().contains(QStringLiteral("記録なし")));
    QVERIFY(!v.button("ErrorMapButton")->isEnabled());
}

void TestViewerAnalysis::profilesLieOnBandsOfOneStandardError() {
    // Central row at ix = 150: the total lies near 0.80 with a standard error
    // of 0.15; the point at +0.10 is inside the band, +0.20 outside it, and no
    // other curve comes near either.
    const double total = primary(150, 1) + scatter(150, 1);
    // seTotal(150, 1) is 0.15 + 0.00001, so the band reaches about 0.15 on either side of the
    // total.
    QVERIFY(std::abs(seTotal(150, 1) - 0.15) < 1e-3);
    const auto pixelAt = [](const Viewer& v, double dose) {
        const QPointF point = plot::profilePixel(150, 100 * dose);
        // Reads the drawn plot at the pixel where a dose would be plotted at ix 150, so any band
        // painted there shows as a non-background colour.
        return v.area("Picture2")->image().pixelColor(point.toPoint());
    };
    const QColor background(64, 64, 64);
    Viewer v;
    v.loadAndDraw("varied.ddat");
    // The total plus 0.10 lies within one standard error of the total and must be painted.
    QVERIFY(pixelAt(v, total + 0.10) != background);
    QCOMPARE(pixelAt(v, total + 0.20), background);
    v.loadAndDraw("plain.ddat");
    // With no errors loaded no band is drawn, so the same point is plain background.
    QCOMPARE(pixelAt(v, total + 0.10), background);
}

// Runs the private slots in declaration order, initTestCase first and cleanupTestCase last, with a
// QApplication for the widgets.
QTEST_MAIN(TestViewerAnalysis)
#include "test_viewer_analysis.moc"
