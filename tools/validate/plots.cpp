// Building the report's charts from the outcome.
#include "tools/validate/plots.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "tools/validate/chart.h"

namespace velmora::validate {

namespace {

// Eight fixed colours; group colour indices past the end wrap round.
const QColor kPalette[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44), QColor(214, 39, 40),
                           QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127)};

// Index 9, for example, gives the second colour again.
QColor colourOf(std::size_t index) { return kPalette[index % std::size(kPalette)]; }

// The cases of a set that ran, grouped by the curve they belong to: for the
// mono-energetic set SSD and diameter, for the spectral set field and copper.
struct Group {
    // The curve's label, which also names the legend entry for its colour.
    QString name;
    // The rank of the group's primary key among all primary keys of the set, so groups that differ
    // only in copper share a colour.
    std::size_t colour = 0;
    // Set for spectral groups with copper filtration, whose curves are drawn dashed.
    bool dashed = false;
    // Points into the SetOutcome's own case vector, so the set must outlive the groups.
    std::vector<const CaseOutcome*> cases;  // ascending in energy or HVL
};

// The x value of a case: the photon energy for mono-energetic cases, the target first HVL for all
// others.
double abscissa(const CaseOutcome& c) { return c.kind == CaseKind::mono ? c.energyKeV : c.hvl1TargetMmAl; }

// Builds one group per curve, leaving out cases that did not run. A first pass collects the sorted
// primary keys, so each group's colour is its key's rank. A second pass fills the groups and takes
// each group's name and style from its first case.
std::vector<Group> groupsOf(const SetOutcome& set) {
    std::map<std::pair<double, double>, Group> groups;
    std::set<double> primaryKeys;
    for (const CaseOutcome& c : set.cases) {
        if (!c.ran) continue;
        // For mono cases, diameter and SSD are packed into one number; for example, a 10 cm circle
        // at SSD 100 cm gives 10100. Spectral cases are keyed by field side.
        primaryKeys.insert(c.kind == CaseKind::mono ? c.beamDiameterCm * 1000 + c.ssdCm : c.fieldSideCm);
    }
    for (const CaseOutcome& c : set.cases) {
        if (!c.ran) continue;
        const double key = c.kind == CaseKind::mono ? c.beamDiameterCm * 1000 + c.ssdCm : c.fieldSideCm;
        const double second = c.kind == CaseKind::mono ? 0 : c.copperMm;
        // The map orders groups by primary key and then by copper, so curves come out in that
        // order and a field's uncoppered family comes first.
        Group& g = groups[{key, second}];
        if (g.cases.empty()) {
            g.colour = static_cast<std::size_t>(std::distance(primaryKeys.begin(), primaryKeys.find(key)));
            g.dashed = c.kind == CaseKind::spectral && c.copperMm > 0;
            g.name = c.kind == CaseKind::mono
                         ? QStringLiteral("%1 cm circle, SSD %2 cm").arg(c.beamDiameterCm).arg(c.ssdCm)
                         : QStringLiteral("%1 cm field").arg(c.fieldSideCm);
        }
        g.cases.push_back(&c);
    }
    std::vector<Group> result;
    for (auto& [key, g] : groups) {
        // A stable sort keeps cases with equal x in their order within the set.
        std::stable_sort(g.cases.begin(), g.cases.end(),
                         [](const CaseOutcome* a, const CaseOutcome* b) { return abscissa(*a) < abscissa(*b); });
        result.push_back(std::move(g));
    }
    return result;
}

QString xLabelOf(CaseKind kind) {
    return kind == CaseKind::mono ? QStringLiteral("Photon energy (keV)") : QStringLiteral("First HVL (mm Al)");
}

// Legend entries of the groups: one per colour (the copper families of the
// spectral set share a colour and are told apart by the line style).
void addGroupLegend(Chart& chart, const std::vector<Group>& groups, Marker marker) {
    // Only the first group of each colour gets a legend entry, and the entry's series carries no
    // points.
    std::set<std::size_t> seen;
    for (const Group& g : groups) {
        if (!seen.insert(g.colour).second) continue;
        ChartSeries legend;
        legend.name = g.name;
        legend.colour = colourOf(g.colour);
        legend.marker = marker;
        chart.series.push_back(legend);
    }
}

// Adds the line-style key only when the chart has both plain and copper groups.
void addCopperLegend(Chart& chart, const std::vector<Group>& groups) {
    bool plain = false, copper = false;
    for (const Group& g : groups) (g.dashed ? copper : plain) = true;
    if (!plain || !copper) return;
    ChartSeries solid{QStringLiteral("no Cu (solid line)"), Qt::black, Marker::none, true, Qt::SolidLine, {}};
    ChartSeries dashed{QStringLiteral("0.3 mm Cu (dashed line)"), Qt::black, Marker::none, true, Qt::DashLine, {}};
    for (const Group& g : groups) {
        // Every group holds at least one case, so front() exists. With several copper thicknesses,
        // the last copper group's value names the dashed entry, replacing the 0.3 mm text.
        if (g.dashed) dashed.name = QStringLiteral("%1 mm Cu (dashed line)").arg(g.cases.front()->copperMm);
    }
    chart.series.push_back(solid);
    chart.series.push_back(dashed);
}

// Each group gives three series in its colour: the published values as a line with open markers
// (dashed for copper), the engine's surface dose as filled markers with one standard error, and
// its 0-2 mm layer dose as crosses.
Figure doseFigure(const SetOutcome& set, int index, const std::string& stem) {
    const auto groups = groupsOf(set);
    Chart chart;
    chart.title = QStringLiteral("Central surface dose per air kerma: engine and published values");
    chart.subtitle = QString::fromStdString(set.file) +
                     QStringLiteral(" - published: open symbols on lines; engine surface: filled, +-1 SE; "
                                    "engine 0-2 mm: crosses");
    chart.xLabel = xLabelOf(set.kind);
    chart.yLabel = QStringLiteral("Dose to water / air kerma (Gy/Gy)");
    for (const Group& g : groups) {
        ChartSeries published{{}, colourOf(g.colour), Marker::openCircle, true,
                              g.dashed ? Qt::DashLine : Qt::SolidLine, {}};
        ChartSeries engine{{}, colourOf(g.colour), Marker::filledCircle, false, Qt::SolidLine, {}};
        ChartSeries layer{{}, colourOf(g.colour), Marker::cross, false, Qt::SolidLine, {}};
        for (const CaseOutcome* c : g.cases) {
            published.points.push_back({abscissa(*c), c->published, 0});
            // The third point field is the error bar, here the surface estimate's standard error;
            // the other series pass 0.
            engine.points.push_back({abscissa(*c), c->run.surface[total].value, c->run.surface[total].standardError});
            layer.points.push_back({abscissa(*c), c->run.layer[total].value, 0});
        }
        chart.series.push_back(published);
        chart.series.push_back(layer);
        chart.series.push_back(engine);
    }
    addGroupLegend(chart, groups, Marker::filledCircle);
    addCopperLegend(chart, groups);
    // The Figure holds the set index, the file name, the caption and the rendered image.
    return {index, stem + "-dose.png",
            "Central 1 x 1 cm dose per air kerma against " +
                std::string(set.kind == CaseKind::mono ? "photon energy" : "first HVL") + ": published values (open symbols), the engine's surface value with +-1 standard error (filled) "
                "and its 0-2 mm value (crosses).",
            renderChart(chart)};
}

// Deviations are stored as fractions and plotted as per cent: 0.012 appears as 1.2.
Figure deviationFigure(const SetOutcome& set, int index, const std::string& stem, double tolerancePercent) {
    const auto groups = groupsOf(set);
    Chart chart;
    chart.title = QStringLiteral("Engine against published value: relative deviation");
    chart.subtitle = QString::fromStdString(set.file) +
                     QStringLiteral(" - surface: filled, +-1 SE; 0-2 mm layer: crosses; band: +-%1 %")
                         .arg(tolerancePercent);
    chart.xLabel = xLabelOf(set.kind);
    chart.yLabel = QStringLiteral("Engine / published - 1 (%)");
    // The shaded band covers only the percent tolerance; the allowance in standard errors is not
    // drawn.
    chart.bandLow = -tolerancePercent;
    chart.bandHigh = tolerancePercent;
    chart.referenceLine = true;
    for (const Group& g : groups) {
        ChartSeries surface{{}, colourOf(g.colour), Marker::filledCircle, true,
                            g.dashed ? Qt::DashLine : Qt::SolidLine, {}};
        ChartSeries layer{{}, colourOf(g.colour), Marker::cross, false, Qt::SolidLine, {}};
        for (const CaseOutcome* c : g.cases) {
            // The error bar is the surface standard error relative to the published value; for
            // example, 0.004 over 1.25 gives 0.32 %.
            const double se = 100 * c->run.surface[total].standardError / c->published;
            surface.points.push_back({abscissa(*c), 100 * c->deviation, se});
            layer.points.push_back({abscissa(*c), 100 * c->layerDeviation, 0});
        }
        chart.series.push_back(layer);
        chart.series.push_back(surface);
    }
    addGroupLegend(chart, groups, Marker::filledCircle);
    addCopperLegend(chart, groups);
    return {index, stem + "-deviation.png",
            "Relative deviation of the engine from the published value, surface (filled, +-1 standard error) and "
            "0-2 mm layer (crosses); the shaded band is +-" +
                QString::number(tolerancePercent).toStdString() + " %.",
            renderChart(chart)};
}

// Splits each case's deviation into the water/air quotient ratio and the backscatter ratio, both
// plotted as per cent away from 1.
Figure partsFigure(const SetOutcome& set, int index, const std::string& stem) {
    const auto groups = groupsOf(set);
    Chart chart;
    chart.title = QStringLiteral("Parts of the deviation: water/air quotient and backscatter factor");
    chart.subtitle = QString::fromStdString(set.file) +
                     QStringLiteral(" - triangles: engine's quotient / published quotient; squares: engine's "
                                    "B (surface dose / its quotient) / published B, +-1 SE");
    chart.xLabel = xLabelOf(set.kind);
    chart.yLabel = QStringLiteral("Engine / published - 1 (%)");
    chart.referenceLine = true;
    for (const Group& g : groups) {
        ChartSeries quotient{{}, colourOf(g.colour), Marker::filledTriangle, true,
                             g.dashed ? Qt::DashLine : Qt::SolidLine, {}};
        ChartSeries backscatter{{}, colourOf(g.colour), Marker::openSquare, false, Qt::SolidLine, {}};
        for (const CaseOutcome* c : g.cases) {
            // An engine quotient of 1.03 against a published 1.02 plots as about 0.98 %.
            quotient.points.push_back({abscissa(*c), 100 * (c->engineQuotient / c->publishedQuotient - 1), 0});
            const Estimate& b = c->engineBackscatter;
            backscatter.points.push_back(
                {abscissa(*c), 100 * (b.value / c->publishedBackscatter - 1), 100 * b.standardError / c->publishedBackscatter});
        }
        chart.series.push_back(quotient);
        chart.series.push_back(backscatter);
    }
    addGroupLegend(chart, groups, Marker::filledTriangle);
    addCopperLegend(chart, groups);
    return {index, stem + "-parts.png",
            "The deviation split into its two factors: the water/air quotient of the beam as the engine computes it "
            "(its kerma coefficient of water over the air coefficient of its air kerma) against the published "
            "quotient (triangles), and the engine's backscatter factor (its surface dose over that quotient) against "
            "the published one (squares, +-1 standard error).",
            renderChart(chart)};
}

// Measured-beam sets have no cases to group; each beam gives one HVL1 point and one HVL2 point at
// its tube voltage.
Figure hvlFigure(const SetOutcome& set, int index, const std::string& stem, double tolerancePercent) {
    Chart chart;
    chart.title = QStringLiteral("X-TUBEX's half-value layers against the measured beams");
    chart.subtitle = QString::fromStdString(set.file) + QStringLiteral(" - band: +-%1 %").arg(tolerancePercent);
    chart.xLabel = QStringLiteral("Tube voltage (kV)");
    chart.yLabel = QStringLiteral("Model / measured - 1 (%)");
    chart.bandLow = -tolerancePercent;
    chart.bandHigh = tolerancePercent;
    chart.referenceLine = true;
    ChartSeries first{QStringLiteral("HVL1"), colourOf(0), Marker::filledCircle, true, Qt::SolidLine, {}};
    ChartSeries second{QStringLiteral("HVL2"), colourOf(1), Marker::filledSquare, true, Qt::DashLine, {}};
    std::vector<const HvlOutcome*> beams;
    for (const HvlOutcome& b : set.beams) beams.push_back(&b);
    // Beams are sorted through pointers, so the set itself is not reordered; beams with equal
    // voltages keep their order.
    std::stable_sort(beams.begin(), beams.end(), [](const HvlOutcome* a, const HvlOutcome* b) {
        return a->beam.tubeVoltageKV < b->beam.tubeVoltageKV;
    });
    for (const HvlOutcome* b : beams) {
        first.points.push_back({b->beam.tubeVoltageKV, 100 * b->hvl1Deviation, 0});
        second.points.push_back({b->beam.tubeVoltageKV, 100 * b->hvl2Deviation, 0});
    }
    // The chart holds exactly these two series.
    chart.series = {first, second};
    return {index, stem + "-hvl.png",
            "X-TUBEX's first and second HVL of each measured set-up against the measurement; the shaded band is +-" +
                QString::number(tolerancePercent).toStdString() + " %.",
            renderChart(chart)};
}

}  // namespace

// A stem is the file name without folder and extension, reduced to letters, digits, '-' and '_'. A
// stem shared by several sets is numbered in set order: two "water.csv" files from different
// folders give "water-1" and "water-2". A stem used once gets no number.
std::vector<std::string> setStems(const ValidationOutcome& outcome) {
    std::vector<std::string> stems;
    std::map<std::string, int> uses;
    for (const SetOutcome& set : outcome.sets) {
        std::string stem = std::filesystem::path(set.file).stem().string();
        std::string clean;
        // The cast to unsigned char keeps isalnum defined for bytes above 127, which are replaced
        // like any other character.
        for (char ch : stem) clean += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') ? ch : '_';
        // An empty stem, such as one from an empty path, becomes "set".
        if (clean.empty()) clean = "set";
        stems.push_back(clean);
        ++uses[clean];
    }
    std::map<std::string, int> numbered;
    for (std::string& stem : stems) {
        // Numbering starts at 1 for each shared stem.
        if (uses[stem] > 1) stem += "-" + std::to_string(++numbered[stem]);
    }
    return stems;
}

// Figures are made set by set, with the stem from setStems at the same index.
std::vector<Figure> makeFigures(const ValidationOutcome& outcome) {
    std::vector<Figure> figures;
    const auto stems = setStems(outcome);
    for (std::size_t i = 0; i < outcome.sets.size(); ++i) {
        const SetOutcome& set = outcome.sets[i];
        const int index = static_cast<int>(i);
        // A measured-beam set always gets its HVL figure, judged by the HVL tolerance.
        if (set.kind == CaseKind::measuredHvl) {
            figures.push_back(hvlFigure(set, index, stems[i], outcome.options.hvlTolerancePercent));
            continue;
        }
        // Any other set with no case run gets no figures; otherwise it gets three: dose, deviation
        // and parts.
        if (set.summary.run == 0) continue;
        figures.push_back(doseFigure(set, index, stems[i]));
        figures.push_back(deviationFigure(set, index, stems[i], outcome.options.tolerancePercent));
        figures.push_back(partsFigure(set, index, stems[i]));
    }
    return figures;
}

// Draws one line showing the per-cent deviation of the engine's coefficient from the table.
// `ratio` is read at every index of `energyKeV`, so it must be at least as long.
Figure waterCoefficientFigure(const std::vector<double>& energyKeV, const std::vector<double>& ratio) {
    Chart chart;
    chart.title = QStringLiteral("Kerma coefficient of water in the engine against the tabulated mu_en/rho");
    chart.subtitle = QStringLiteral("kappa(E)/E of the track-length estimator / column 36-48 of Mus-XP.dat, "
                                    "every 0.5 keV bin");
    chart.xLabel = QStringLiteral("Photon energy (keV)");
    chart.yLabel = QStringLiteral("Engine / table - 1 (%)");
    chart.referenceLine = true;
    ChartSeries series{{}, colourOf(0), Marker::none, true, Qt::SolidLine, {}};
    for (std::size_t i = 0; i < energyKeV.size(); ++i) series.points.push_back({energyKeV[i], 100 * (ratio[i] - 1), 0});
    chart.series = {series};
    // Set index -1 marks a figure that belongs to no set.
    return {-1, "water-coefficient.png",
            "The engine's kerma coefficient of water, kappa(E)/E (photoelectric plus incoherent times the mean "
            "energy transfer of the sampled distribution, from the engine's own tables), against the mu_en/rho of "
            "water tabulated in Mus-XP.dat, from which the published mono-energetic values are formed.",
            renderChart(chart)};
}

}  // namespace velmora::validate
