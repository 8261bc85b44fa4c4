// The report's text and tables.
#include "tools/validate/report.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/input_error.h"
#include "formats/text_file.h"
#include "tools/validate/text_format.h"

namespace velmora::validate {

namespace {

// Formats an estimate as value ± standard error, both rounded to the same number of places. Each
// %.*f reads its precision from the int argument placed before the double. For example, value
// 1.23456, error 0.00123 and 4 decimals give "1.2346 ± 0.0012".
std::string estimateText(const Estimate& e, int decimals = 4) {
    return format("%.*f ± %.*f", decimals, e.value, decimals, e.standardError);
}

// A CSV field: quoted when it holds a comma or a quote.
std::string csvText(const std::string& text) {
    // The test also catches a newline, which would otherwise split the CSV row. Text with none of
    // the three characters is returned as it is, so an empty string gives an empty field.
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // Each quote is doubled inside the quoted field. For example, say "x" becomes "say ""x""" with
    // outer quotes added.
    for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

// An empty field where there is no number.
std::string csvNumber(double value) { return std::isfinite(value) ? format("%.7g", value) : std::string(); }

// Gives the section heading for each case kind. The switch names all three enumerators.
const char* setTitle(CaseKind kind) {
    switch (kind) {
        case CaseKind::mono: return "Mono-energetic backscatter factors";
        case CaseKind::spectral: return "Backscatter factors of X-ray beams";
        case CaseKind::measuredHvl: return "Half-value layers of measured beams";
    }
    // Reached only for a value outside the three enumerators. That value gives an empty title.
    return "";
}

std::string caseName(const SetOutcome& set, int index) {
    const CaseOutcome& c = set.cases[index];
    return "line " + std::to_string(c.line) + ", " + c.label;
}

// Keeps the pointers in file order. They point into set.cases, so they stay valid only while that
// set is neither changed nor destroyed.
std::vector<const CaseOutcome*> ranCases(const SetOutcome& set) {
    std::vector<const CaseOutcome*> cases;
    for (const CaseOutcome& c : set.cases) {
        if (c.ran) cases.push_back(&c);
    }
    return cases;
}

// NIST's energies of the water and air tables between 1 and 150 keV (Hubbell &
// Seltzer, NISTIR 5632): there the coefficient columns hold NIST's own values.
constexpr double kNistEnergiesKeV[] = {1, 1.5, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 40, 50, 60, 80, 100, 150};

// Matches within 1e-9 keV, so 10 matches the table entry while 10.5 does not. The scan runs over
// all 18 tabulated energies.
bool isNistEnergy(double energyKeV) {
    for (double e : kNistEnergiesKeV) {
        if (std::fabs(e - energyKeV) < 1e-9) return true;
    }
    return false;
}

// Provenance of the built-in sets (validation/README.md).
std::string provenanceOf(const std::string& file) {
    // Compares the path exactly, so the same file named by an absolute or ./-prefixed path falls
    // through to the command-line text below.
    if (file == "validation/mono_backscatter_water.csv") {
        return "Backscatter factors of water, B_w, for mono-energetic photons at SSD 100 cm and circular beams of "
               "10 and 20 cm diameter, 19-152 keV: the mono-energetic B_w database distributed with the "
               "supplementary scripts of G. Poludniowski et al., \"Calculating X-ray Tube Spectra: Analytical and "
               "Monte Carlo Approaches\" (CRC Press), chapter \"Kilovoltage x-ray beam dosimetry\", file "
               "`ALL-SSDs_PHOTONS-MONO_BSFw.dat`. Its authors state agreement with PTB data within about 0.5 % and "
               "with full Monte Carlo within about 1 %; neighbouring entries scatter by 0.2-0.5 % at large "
               "diameters.";
    }
    if (file == "validation/spectral_backscatter_water.csv") {
        return "Backscatter factors and (mu_en/rho) water/air ratios for tungsten-anode beams of 50-120 kV with "
               "3.1 mm Al inherent filtration plus 0 or 0.3 mm Cu, square fields of 5-35 cm: H. Benmakhlouf, "
               "H. Bouchard, A. Fransson and P. Andreo, \"Backscatter factors and mass energy-absorption "
               "coefficient ratios for surface dose determination in diagnostic radiology\", and H. Benmakhlouf, "
               "A. Fransson and P. Andreo, Phys. Med. Biol. 58 (2013) 247 "
               "(table 2), as the skin-dose tool PySkinDose ships them "
               "(`table_data/correction_medium_and_backscatter.csv`). The table states neither the SSD nor the "
               "phantom's size.";
    }
    if (file == "validation/measured_hvl_ptb.csv") {
        return "PTB's realisations of the IEC 61267 RQR qualities (RQR2 ... RQR10): what is in the beam and the "
               "measured first and second HVL; L. Ankerhold, PTB-Dos-34 (2000), doi:10.7795/110.20190315B. The "
               "same table holds X-TUBEX to 4 % in its tests.";
    }
    // The fallback for every file not named above, including the built-in files when spelt
    // differently.
    return "A case file given on the command line.";
}

// Figures carry the index of the set they belong to, and -1 marks those that belong to no set. The
// file name serves as both the alt text and a relative link. The PNG must therefore sit in the
// same folder as report.md, which is where writeReport puts it.
void appendFigures(std::string& md, const std::vector<Figure>& figures, int set) {
    for (const Figure& f : figures) {
        if (f.set != set) continue;
        md += "![" + f.fileName + "](" + f.fileName + ")\n\n*" + f.caption + "*\n\n";
    }
}

// The table has 16 columns. The separator row and both row formats must keep that count in step
// with the header.
void appendMonoTable(std::string& md, const SetOutcome& set) {
    md += "| line | E (keV) | run at (keV) | circle (cm) | square (cm) | B | (μen/ρ) w/a | published | "
          "engine, surface | deviation | in SE | engine, 0–2 mm | deviation | engine B | published at the energy "
          "run | |\n";
    md += "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const CaseOutcome& c : set.cases) {
        // A case that was not run fills only its line, energy, diameter, published B and the
        // failure text. It is always marked outside, whatever withinTolerance holds.
        if (!c.ran) {
            md += format("| %d | %g | | %g | | %.4f | | | not run: %s | | | | | | | **outside** |\n", c.line,
                         c.energyKeV, c.beamDiameterCm, c.publishedBackscatter, c.failure.c_str());
            continue;
        }
        // Shows the published value at the energy actually run and its relative difference from
        // the value at the nominal energy. For example, 1.313 against 1.300 is percent(0.01). A
        // value of zero or less means none was interpolated, and a dash is shown.
        const std::string atRun = c.publishedAtRunEnergy > 0
                                      ? format("%.4f (%s)", c.publishedAtRunEnergy,
                                               percent(c.publishedAtRunEnergy / c.published - 1).c_str())
                                      : std::string("–");
        // Both engine columns show the total-dose estimate: the thin surface layer first, then the
        // 0–2 mm layer, each with its standard error.
        md += format("| %d | %g | %.1f | %g | %.2f | %.4f | %.4f | %.4f | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                     c.line, c.energyKeV, c.energyRunKeV, c.beamDiameterCm, c.fieldSideCm, c.publishedBackscatter,
                     c.publishedQuotient, c.published, estimateText(c.run.surface[total]).c_str(),
                     percent(c.deviation).c_str(), standardErrorCount(c.deviationInSe).c_str(),
                     estimateText(c.run.layer[total]).c_str(),
                     percent(c.layerDeviation).c_str(), estimateText(c.engineBackscatter).c_str(),
                     atRun.c_str(), c.withinTolerance ? "ok" : "**outside**");
    }
    md += "\n";
}

// The table has 20 columns. Published B and quotient get three places and the published product
// four, as in the not-run row.
void appendSpectralTable(std::string& md, const SetOutcome& set) {
    md += "| line | kV | Cu (mm) | HVL1 (mm Al) | Al found (mm) | HVL1 of the beam | HVL2 of the beam | field (cm) | B | "
          "μen quotient | published | engine, surface | deviation | in SE | engine, 0–2 mm | deviation | engine B | "
          "engine quotient | NIST quotient of the beam | |\n";
    md += "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const CaseOutcome& c : set.cases) {
        if (!c.ran) {
            // In a row that was not run, the aluminium found and the model HVLs stay blank. This
            // is because no spectrum was fitted for the case.
            md += format("| %d | %g | %g | %g | | | | %g | %.3f | %.3f | %.4f | not run: %s | | | | | | | | "
                         "**outside** |\n",
                         c.line, c.tubeVoltageKV, c.copperMm, c.hvl1TargetMmAl, c.fieldSideCm,
                         c.publishedBackscatter, c.publishedQuotient, c.published, c.failure.c_str());
            continue;
        }
        md += format("| %d | %g | %g | %g | %.3f | %.3f | %.3f | %g | %.3f | %.3f | %.4f | %s | %s | %s | %s | %s | "
                     "%s | %.4f | %.4f | %s |\n",
                     c.line, c.tubeVoltageKV, c.copperMm, c.hvl1TargetMmAl, c.aluminiumFoundMm, c.hvl1ModelMmAl,
                     c.hvl2ModelMmAl, c.fieldSideCm, c.publishedBackscatter, c.publishedQuotient, c.published,
                     estimateText(c.run.surface[total]).c_str(), percent(c.deviation).c_str(),
                     standardErrorCount(c.deviationInSe).c_str(),
                     estimateText(c.run.layer[total]).c_str(), percent(c.layerDeviation).c_str(),
                     estimateText(c.engineBackscatter).c_str(), c.engineQuotient, c.nistQuotient,
                     c.withinTolerance ? "ok" : "**outside**");
    }
    md += "\n";
}

// Lists every measured beam with no not-run branch. Beryllium, aluminium and copper share one
// cell. Measured HVLs print with two places and model HVLs with three.
void appendBeamTable(std::string& md, const SetOutcome& set) {
    md += "| line | set | quality | kV | anode (°) | Be / Al / Cu (mm) | air (mm) | Kapton (mm) | HVL1 measured | "
          "HVL1 X-TUBEX | deviation | HVL2 measured | HVL2 X-TUBEX | deviation | |\n";
    md += "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const HvlOutcome& b : set.beams) {
        md += format("| %d | %s | %s | %g | %g | %g / %g / %g | %g | %g | %.2f | %.3f | %s | %.2f | %.3f | %s | %s |\n",
                     b.beam.line, b.beam.set.c_str(), b.beam.quality.c_str(), b.beam.tubeVoltageKV,
                     b.beam.anodeAngleDeg, b.beam.berylliumMm, b.beam.aluminiumMm, b.beam.copperMm, b.beam.airMm,
                     b.beam.kaptonMm, b.beam.hvl1MmAl, b.hvl1MmAl, percent(b.hvl1Deviation, 1).c_str(),
                     b.beam.hvl2MmAl, b.hvl2MmAl, percent(b.hvl2Deviation, 1).c_str(),
                     b.withinTolerance ? "ok" : "**outside**");
    }
    md += "\n";
}

// Holds the mean, smallest and largest of a set of relative deviations, and how many went in. With
// no values, every field stays zero.
struct Spread {
    double mean = 0, low = 0, high = 0;
    int count = 0;
};
// Computes the spread in one pass over the cases. The callable maps each case to a number, usually
// engine over published minus one.
template <class F>
Spread spreadOf(const std::vector<const CaseOutcome*>& cases, F value) {
    Spread s;
    for (const CaseOutcome* c : cases) {
        const double v = value(*c);
        // Seeds low and high with the first value. Otherwise all-positive or all-negative data
        // would be clamped by the starting zeros. Example: 0.01, -0.02 and 0.005 give low -0.02,
        // high 0.01 and mean -0.005/3 ≈ -0.00167.
        if (s.count == 0) s.low = s.high = v;
        s.low = std::min(s.low, v);
        s.high = std::max(s.high, v);
        s.mean += v;
        ++s.count;
    }
    // The guard leaves the mean at zero for an empty list instead of dividing by zero.
    if (s.count > 0) s.mean /= s.count;
    return s;
}
// Formats the spread as the mean and then the range, each through percent().
std::string spreadText(const Spread& s) {
    return "mean " + percent(s.mean) + " (" + percent(s.low) + " … " + percent(s.high) + ")";
}

// Breaks each run set's deviation into its quotient part and backscatter part. It then checks the
// scored primary against the quotient and lists the cases beyond 2 %. After the sets come a fixed
// paragraph on the phantom's width and the table of the engine's water coefficient.
void appendAnalysis(std::string& md, const ValidationOutcome& outcome) {
    md += "## Where the deviations come from\n\n";
    md += "The engine's surface value is the product of its primary dose per air kerma (the water/air quotient of "
          "the beam: the engine's kerma coefficient of water over the air coefficient its air kerma uses, "
          "`engine quotient` in the tables) and its backscatter factor (`engine B`, the surface dose over that "
          "quotient). The published value is the product of the published quotient and the published B. Each "
          "deviation is therefore, to first order, the sum of the two parts below; the `-parts.png` figures show "
          "them case by case.\n\n";
    for (const SetOutcome& set : outcome.sets) {
        // Measured-beam sets have no surface dose to split. Sets with no run case have nothing to
        // average, and the division at the residual summary relies on skipping them.
        if (set.kind == CaseKind::measuredHvl) continue;
        const auto cases = ranCases(set);
        if (cases.empty()) continue;
        md += "**" + set.file + "** (" + kindName(set.kind) + ")\n\n";
        // The quotient part is engine over published minus one. For example, 1.012 against 1.010
        // gives about +0.2 %.
        const Spread quotient = spreadOf(cases, [](const CaseOutcome& c) {
            return c.engineQuotient / c.publishedQuotient - 1;
        });
        const Spread backscatter = spreadOf(cases, [](const CaseOutcome& c) {
            return c.engineBackscatter.value / c.publishedBackscatter - 1;
        });
        md += "- Water/air quotient, engine against published: " + spreadText(quotient) + ".\n";
        // The primary the engine scores at the surface against the quotient it
        // should reproduce: a check of the normalisation and the estimator.
        double residualSum = 0, residualSquares = 0;
        // Each residual is the scored primary minus the engine's quotient, in units of the
        // primary's standard error. With pure statistics these residuals have mean near 0 and RMS
        // near 1.
        for (const CaseOutcome* c : cases) {
            const Estimate& p = c->run.surface[primary];
            // A zero standard error, as for a primary computed without statistical error, counts
            // as a residual of 0. This draws the mean and RMS toward zero. Example: primary
            // 1.0050, quotient 1.0040 and error 0.0005 give r = 2.
            const double r = p.standardError > 0 ? (p.value - c->engineQuotient) / p.standardError : 0;
            residualSum += r;
            residualSquares += r * r;
        }
        // The same comparison as a plain relative difference, free of the standard error.
        const Spread primaryCheck = spreadOf(cases, [](const CaseOutcome& c) {
            return c.run.surface[primary].value / c.engineQuotient - 1;
        });
        // cases.size() is at least one here, because empty sets were skipped above.
        md += "- Check: the primary dose the engine scores at the surface against its quotient: " +
              spreadText(primaryCheck) +
              format("; in standard errors mean %+.2f, RMS %.2f (statistics alone give 0 and 1).\n",
                     residualSum / static_cast<double>(cases.size()),
                     std::sqrt(residualSquares / static_cast<double>(cases.size())));
        md += "- Backscatter factor, engine against published: " + spreadText(backscatter) + ".\n";
        // A mono-energetic case has one energy, so only the water coefficient against the table is
        // shown. Spectral cases also compare the table quotient over the beam with the published
        // quotient.
        if (set.kind == CaseKind::mono) {
            const Spread water = spreadOf(cases, [](const CaseOutcome& c) { return c.engineQuotient / c.nistQuotient - 1; });
            md += "- Of the quotient part, the engine's kerma coefficient of water against the mu_en/rho of water "
                  "tabulated in Mus-XP.dat at the energy run: " +
                  spreadText(water) +
                  " (the air coefficient is the same table row on both sides; see the last figure below).\n";
        } else {
            const Spread nist = spreadOf(cases, [](const CaseOutcome& c) { return c.nistQuotient / c.publishedQuotient - 1; });
            const Spread water = spreadOf(cases, [](const CaseOutcome& c) { return c.engineQuotient / c.nistQuotient - 1; });
            md += "- Of the quotient part: the quotient of Mus-XP.dat's water and air columns over the beam as run, "
                  "against the published quotient: " +
                  spreadText(nist) +
                  " (spectrum and air table together); the engine's kerma coefficient of water against the water "
                  "column over the same beam: " +
                  spreadText(water) + ".\n";
        }
        // The 2 % threshold is fixed here and does not depend on options.tolerancePercent. It
        // matches the "within 2 %" counts and the headline.
        std::vector<const CaseOutcome*> outside;
        for (const CaseOutcome* c : cases) {
            if (std::fabs(c->deviation) > 0.02) outside.push_back(c);
        }
        // Orders the cases by absolute deviation, largest first. The stable sort keeps file order
        // among equal magnitudes.
        std::stable_sort(outside.begin(), outside.end(), [](const CaseOutcome* a, const CaseOutcome* b) {
            return std::fabs(a->deviation) > std::fabs(b->deviation);
        });
        // Ends this set's part with one sentence and no table when nothing exceeds 2 %.
        if (outside.empty()) {
            md += "- No case deviates by more than 2 %.\n\n";
            continue;
        }
        // Picks the singular or plural sentence. The doubled %% prints a literal percent sign
        // through format.
        md += outside.size() == 1 ? std::string("- One case deviates by more than 2 %:\n\n")
                                  : format("- %zu cases deviate by more than 2 %%:\n\n", outside.size());
        md += "| line | case | deviation | in SE | quotient part | backscatter part |\n|---|---|---|---|---|---|\n";
        for (const CaseOutcome* c : outside) {
            // The backscatter part carries its standard error as a percentage of the published B.
            // For example, an error of 0.004 on a published 1.35 prints 0.30 %.
            md += format("| %d | %s | %s | %s | %s | %s ± %.2f %% |\n", c->line, c->label.c_str(),
                         percent(c->deviation).c_str(), standardErrorCount(c->deviationInSe).c_str(),
                         percent(c->engineQuotient / c->publishedQuotient - 1).c_str(),
                         percent(c->engineBackscatter.value / c->publishedBackscatter - 1).c_str(),
                         100 * c->engineBackscatter.standardError / c->publishedBackscatter);
        }
        md += "\n";
    }

    // Measured once with tools/run-phantom-size.sh (docs/validation-phantom-size.md).
    const bool spectralRan = std::any_of(outcome.sets.begin(), outcome.sets.end(), [](const SetOutcome& set) {
        return set.kind == CaseKind::spectral && !ranCases(set).empty();
    });
    if (spectralRan) {
        md += "**The phantom's width.** The spectral deviations grow with the field size, but not because of the "
              "width of the engine's 40 × 40 × 20 cm phantom. The spectral set run on the same random streams on "
              "30 × 30 × 15 cm and 60 × 60 × 15 cm water phantoms (tools/run-phantom-size.sh, 2 × 10⁶ histories a "
              "case, docs/validation-phantom-size.md) changes the surface dose of fields up to 25 cm by less than "
              "0.1 % on the narrower phantom and by at most +0.14 % on the wider one (means over each field's 16 "
              "cases), so the rise of the deviation from +0.5 % at 5 cm to +1.1-1.3 % at 25 cm is the same on all "
              "three. Only the 35 cm field, wider than the 30 cm phantom, loses 0.5 ± 0.2 % there (-0.15 ± 0.12 % "
              "on the 60 cm phantom). The trend lies in the backscatter part, where the SSD the table does not "
              "state (the engine's backscatter of a 35 cm field is 0.3-1.2 % lower at SSD 50 than at 100 cm) and the "
              "spectra behind the same first HVL are the candidates left.\n\n";
    }

    // The engine's water coefficient against the table: at NIST's energies and between them.
    md += "**The kerma coefficient of water.** The engine scores kappa(E) = E [mu_pe + mu_inc <T>/E] per cm of path "
          "from its own water tables; the published mono-energetic values use the mu_en/rho of water of Mus-XP.dat. "
          "At NIST's energies that column holds NIST's values, so the comparison there is the engine's physics "
          "against NIST; between them it shows, in addition, how the column is interpolated.\n\n";
    // Rows appear only at the tabulated energies of 10 keV and above. Every other energy at or
    // above 10 keV feeds only the worst-case sentence.
    md += "| E (keV) | engine kappa/E (cm²/g) | NIST mu_en/rho (cm²/g) | engine / NIST - 1 |\n|---|---|---|---|\n";
    // Keeps the signed ratio with the largest magnitude between tabulated energies. If there are
    // none, the sentence reports 0 at 0.0 keV.
    double betweenWorst = 0, betweenWorstEnergy = 0;
    for (const WaterCoefficient& w : outcome.waterCoefficients) {
        const double ratio = w.engine / w.table - 1;
        // Coefficients below 10 keV are left out of both the table and the worst case.
        if (isNistEnergy(w.energyKeV) && w.energyKeV >= 10) {
            md += format("| %g | %.5g | %.5g | %s |\n", w.energyKeV, w.engine, w.table, percent(ratio).c_str());
        } else if (w.energyKeV >= 10 && std::fabs(ratio) > std::fabs(betweenWorst)) {
            betweenWorst = ratio;
            betweenWorstEnergy = w.energyKeV;
        }
    }
    // Prints the worst difference between tabulated energies, with its energy to one decimal.
    md += format("\nBetween NIST's energies (10-150 keV) the largest difference is %s at %.1f keV.\n\n",
                 percent(betweenWorst).c_str(), betweenWorstEnergy);
}

// Adds the section on the physics and set-up the engine leaves out. Most items are fixed text. The
// depth of the scoring layer, the sensitivity table, the SSD remark and the largest shift of a
// line's published value come from this run.
void appendModelLimits(std::string& md, const ValidationOutcome& outcome) {
    md += "## What the engine's model leaves out, and how much it matters here\n\n";
    md += "- **Electron transport.** The engine leaves the energy given to an electron where the photon interacts "
          "(the kerma approximation). The published backscatter factors are ratios of water kerma on the surface to "
          "air kerma free in air, so the surface values compare like with like. Absorbed dose differs from kerma "
          "only within the electrons' ranges of the surface: the CSDA range in water (ICRU 37, NIST ESTAR) is "
          "9 µm at 20 keV, 43 µm at 50 keV, 143 µm at 100 keV and 282 µm at 150 keV, and a Compton electron from a "
          "150 keV photon carries at most 55 keV. Not estimated further; it does not enter this comparison.\n";
    md += "- **Fluorescence and bremsstrahlung.** The engine absorbs a photoelectron's whole energy on the spot. "
          "Water's only characteristic radiation is oxygen K at 0.52 keV (fluorescence yield below 0.01), and the "
          "radiative yield of electrons below 150 keV in water is below 0.1 %: both are below 0.01 % of the surface "
          "dose.\n";
    // The layer depth is cast to double so that %g reads it correctly whatever its stored type.
    // The loss is a fraction and prints as a percentage.
    md += std::string("- **Depth of the scoring layer.** The surface value is the ") +
          estimatorName(outcome.options.run.estimator) + " estimate in the first " +
          format("%g", static_cast<double>(outcome.options.run.surfaceLayerCm)) +
          " cm; over half of it the primary beam loses " +
          format("%.2f %% at %.1f keV", 100 * outcome.surfaceLayerLoss, outcome.surfaceLayerLossEnergyKeV) +
          " (the lowest energy run), less at higher energies. The engine's 0–2 mm layer, which velmc reports, "
          "differs from the surface by primary attenuation and by scatter that builds up with depth:";
    // Adds one clause per set that has at least one run case. Each clause compares the 0–2 mm
    // total with the surface total.
    for (const SetOutcome& set : outcome.sets) {
        if (set.kind == CaseKind::measuredHvl || set.summary.run == 0) continue;
        const auto cases = ranCases(set);
        const Spread difference = spreadOf(cases, [](const CaseOutcome& c) {
            return c.run.layer[total].value / c.run.surface[total].value - 1;
        });
        md += " " + std::string(kindName(set.kind)) + " set, 0–2 mm against surface " + spreadText(difference) + ";";
    }
    // Turns the final ';' from the loop, or the ':' ending the sentence when no set qualified,
    // into a full stop.
    md.back() = '.';
    md += "\n";

    md += "- **Phantom.** The engine's phantom is 40 × 40 × 20 cm of water. The spectral values were computed for a "
          "water phantom 15 cm thick (the table itself states neither the phantom nor the SSD); the phantom of the "
          "mono-energetic values is not stated in the source as transcribed. A deeper phantom adds the photons "
          "scattered back from below 15 cm.";
    // Sensitivity entries with zero histories were not run. They count neither here nor in the
    // table.
    bool anySensitivity = false;
    for (const SensitivityOutcome& s : outcome.sensitivity) anySensitivity |= s.histories > 0;
    if (anySensitivity) {
        md += " Measured with the engine (the transport box ended at 15 cm, the same histories per run as the "
              "case), over the central 5 × 5 cm of the surface layer:\n\n";
        md += "| set | case | change | histories | dose, as run | dose, changed | change |\n|---|---|---|---|---|---|---|\n";
        for (const SensitivityOutcome& s : outcome.sensitivity) {
            if (s.histories == 0) continue;
            // The relative change and its error are fractions and print as percentages.
            md += format("| %s | %s | %s | %s | %s | %s | %s ± %.2f %% |\n", kindName(s.kind), s.caseLabel.c_str(),
                         s.change.c_str(), countText(static_cast<double>(s.histories)).c_str(), estimateText(s.base).c_str(),
                         estimateText(s.changed).c_str(), percent(s.relativeChange).c_str(),
                         100 * s.relativeChangeError);
        }
        md += "\n";
    } else {
        md += " (Not measured in this run; `--sensitivity` runs the engine with the phantom ending at 15 cm.)\n";
    }
    // The SSD sentence refers to the sensitivity table only when that table was written.
    md += "- **SSD.** The mono-energetic values are for the SSD in their file. The spectral table does not state its "
          "SSD; its cases run at " +
          format("%g", kSpectralSsdCm) +
          " cm (FID = FSD = SSD). Backscatter factors change by a few per cent between SSD 50 and 100 cm" +
          std::string(anySensitivity ? "; the table above gives the change the engine finds." : ".") + "\n";
    md += "- **Field shape.** The mono-energetic values are for circular beams; the engine's field is square, so "
          "they run on the square of equal area (side = d √π / 2), as the source advises. Not estimated.\n";
    // Finds, among run mono-energetic cases that have an interpolated value, the largest relative
    // shift of the published value from the nominal to the run energy. The sign is kept, and the
    // label is empty if there is no such case.
    double worstShift = 0;
    std::string worstShiftCase;
    for (const SetOutcome& set : outcome.sets) {
        for (const CaseOutcome& c : set.cases) {
            if (!c.ran || c.kind != CaseKind::mono || c.publishedAtRunEnergy <= 0) continue;
            const double shift = c.publishedAtRunEnergy / c.published - 1;
            if (std::fabs(shift) > std::fabs(worstShift)) {
                worstShift = shift;
                worstShiftCase = c.label;
            }
        }
    }
    // The case label is shown only when some case supplied the shift.
    md += "- **Energy of a line.** The engine runs photons at its 0.5 keV bin energies, so a mono-energetic case "
          "runs at the nearest bin (up to 0.25 keV away; above 150 keV at 150 keV). The published value stays the "
          "one at the case's energy; interpolated between the file's neighbouring energies to the energy run it "
          "would change by at most " +
          percent(worstShift) + (worstShiftCase.empty() ? "" : " (" + worstShiftCase + ")") + ".\n";
    md += "- **Spectra.** The spectral cases run X-TUBEX's spectra (TASMICS, anode 12°, constant potential) with "
          "the copper the case names and the aluminium that gives the published first HVL; beams of the same "
          "HVL1 from other tubes or spectrum models differ in their HVL2 and so in their quotient and backscatter. "
          "The measured-beam set shows how closely X-TUBEX reproduces real HVLs.\n";
    md += "- **Statistics.** Standard errors come from the spread of 64 independent batches; such an estimate is "
          "itself uncertain by about 9 %. The published values state no uncertainty; their sources quote agreement "
          "with measurement within 0.5-1 % (mono-energetic) and neighbouring entries scatter by 0.2-0.5 %.\n\n";
}

}  // namespace

// Gives one sentence per set for its section and summary. Measured-beam sets are counted here from
// their beams. The other sets read the precomputed summary.
std::string summaryLine(const SetOutcome& set) {
    if (set.kind == CaseKind::measuredHvl) {
        int within = 0;
        double worst = 0;
        std::string worstName;
        for (const HvlOutcome& b : set.beams) {
            within += b.withinTolerance ? 1 : 0;
            // Both HVL deviations of a beam compete for the worst. The strict comparison keeps the
            // first of equal magnitudes. When both deviations are equal, the equality test labels
            // the worst HVL1.
            for (const double d : {b.hvl1Deviation, b.hvl2Deviation}) {
                if (std::fabs(d) > std::fabs(worst)) {
                    worst = d;
                    worstName = b.beam.quality + (d == b.hvl1Deviation ? " HVL1" : " HVL2");
                }
            }
        }
        return format("%s: %zu beams, %d within tolerance; worst %s (%s)", kindName(set.kind), set.beams.size(),
                      within, percent(worst, 1).c_str(), worstName.c_str());
    }
    const SetSummary& s = set.summary;
    std::string line = format("%s: %d cases, %d within tolerance, %d within 2 %%; mean %s, RMS %.2f %%",
                              kindName(set.kind), s.cases, s.withinTolerance, s.withinTwoPercent,
                              percent(s.meanDeviation).c_str(), 100 * s.rmsDeviation);
    // A negative worstCase means no case to name, so the clause is left out.
    if (s.worstCase >= 0) {
        const CaseOutcome& w = set.cases[s.worstCase];
        line += format(", worst %s (%s; %s)", percent(w.deviation).c_str(), standardErrorText(w.deviationInSe).c_str(),
                       caseName(set, s.worstCase).c_str());
    }
    // Cases not run are counted in s.cases but not in s.run. The difference is reported
    // separately.
    if (s.run < s.cases) line += format("; %d not run", s.cases - s.run);
    return line;
}

// Sums only the published-value sets. Cases not run stay in the denominator, so for example "30 of
// 32" can include two that never ran.
std::string headlineOf(const ValidationOutcome& outcome) {
    int within = 0, cases = 0;
    for (const SetOutcome& set : outcome.sets) {
        if (set.kind == CaseKind::measuredHvl) continue;
        within += set.summary.withinTwoPercent;
        cases += set.summary.cases;
    }
    return format("%d of %d published cases within 2 %% at the surface", within, cases);
}

// Writes one row per case, including cases not run, with 48 columns. The header and the order of
// the push_back calls below must stay in step. Non-finite numbers become empty fields.
std::string casesCsv(const ValidationOutcome& outcome) {
    std::string csv =
        "file,kind,line,case,ssd_cm,field_side_cm,beam_diameter_cm,energy_kev,energy_run_kev,kvp_kv,added_cu_mm,"
        "hvl1_published_mmal,added_al_found_mm,hvl1_beam_mmal,hvl2_beam_mmal,mean_energy_kev,published_backscatter,"
        "published_quotient,published,published_at_run_energy,engine_quotient,nist_quotient_of_beam,histories,"
        "rounds,seconds,target_not_reached,surface_total,surface_total_se,surface_primary,surface_primary_se,"
        "surface_scatter,surface_scatter_se,layer_total,layer_total_se,layer_primary,layer_primary_se,"
        "layer_scatter,layer_scatter_se,surface_total_over_primary,surface_total_over_primary_se,engine_backscatter,"
        "engine_backscatter_se,deviation_percent,deviation_in_se,"
        "allowed,within_tolerance,layer_deviation_percent,not_run_because\n";
    for (const SetOutcome& set : outcome.sets) {
        for (const CaseOutcome& c : set.cases) {
            // The file and label go through csvText because they may hold commas or quotes. The
            // kind name and line number are written as they are.
            std::vector<std::string> f = {csvText(set.file), kindName(c.kind), std::to_string(c.line), csvText(c.label)};
            // The 18 numbers in this list match the header from ssd_cm to nist_quotient_of_beam,
            // in the same order.
            for (double v : {c.ssdCm, c.fieldSideCm, c.beamDiameterCm, c.energyKeV, c.energyRunKeV, c.tubeVoltageKV,
                             c.copperMm, c.hvl1TargetMmAl, c.aluminiumFoundMm, c.hvl1ModelMmAl, c.hvl2ModelMmAl,
                             c.meanEnergyKeV, c.publishedBackscatter, c.publishedQuotient, c.published,
                             c.publishedAtRunEnergy, c.engineQuotient, c.nistQuotient}) {
                f.push_back(csvNumber(v));
            }
            const RunOutcome& r = c.run;
            f.push_back(std::to_string(r.histories));
            f.push_back(std::to_string(r.rounds));
            f.push_back(format("%.1f", r.seconds));
            // The column is named target_not_reached: 1 means the run stopped at its history cap.
            f.push_back(r.capReached ? "1" : "0");
            // Seven estimates, each followed by its standard error. Indices 0, 1 and 2 of the
            // surface and the layer follow the header's order: total, primary, scatter.
            for (const Estimate* e : {&r.surface[0], &r.surface[1], &r.surface[2], &r.layer[0], &r.layer[1],
                                      &r.layer[2], &r.surfaceBackscatter}) {
                f.push_back(csvNumber(e->value));
                f.push_back(csvNumber(e->standardError));
            }
            f.push_back(csvNumber(c.engineBackscatter.value));
            f.push_back(csvNumber(c.engineBackscatter.standardError));
            // Deviations are stored as fractions and written as percentages. The deviation in
            // standard errors and the allowed value are written as stored.
            f.push_back(csvNumber(100 * c.deviation));
            f.push_back(csvNumber(c.deviationInSe));
            f.push_back(csvNumber(c.allowed));
            f.push_back(c.withinTolerance ? "1" : "0");
            f.push_back(csvNumber(100 * c.layerDeviation));
            f.push_back(csvText(c.failure));
            // Joins the fields with commas and no trailing comma.
            for (std::size_t i = 0; i < f.size(); ++i) csv += (i ? "," : "") + f[i];
            csv += "\n";
        }
    }
    return csv;
}

// Writes one row per measured beam, 18 columns in all. The numeric list must follow the header
// from kv to hvl2_deviation_percent.
std::string beamsCsv(const ValidationOutcome& outcome) {
    std::string csv = "file,line,set,quality,kv,anode_angle_deg,be_mm,al_mm,cu_mm,air_mm,kapton_mm,hvl1_measured,"
                      "hvl1_model,hvl1_deviation_percent,hvl2_measured,hvl2_model,hvl2_deviation_percent,"
                      "within_tolerance\n";
    for (const SetOutcome& set : outcome.sets) {
        for (const HvlOutcome& b : set.beams) {
            csv += csvText(set.file) + "," + std::to_string(b.beam.line) + "," + csvText(b.beam.set) + "," +
                   csvText(b.beam.quality);
            for (double v : {b.beam.tubeVoltageKV, b.beam.anodeAngleDeg, b.beam.berylliumMm, b.beam.aluminiumMm,
                             b.beam.copperMm, b.beam.airMm, b.beam.kaptonMm, b.beam.hvl1MmAl, b.hvl1MmAl,
                             100 * b.hvl1Deviation, b.beam.hvl2MmAl, b.hvl2MmAl, 100 * b.hvl2Deviation}) {
                csv += "," + csvNumber(v);
            }
            csv += b.withinTolerance ? ",1\n" : ",0\n";
        }
    }
    return csv;
}

// Writes every sensitivity entry, including those with zero histories, which the markdown table
// leaves out.
std::string sensitivityCsv(const ValidationOutcome& outcome) {
    std::string csv = "kind,case,change,histories,dose_as_run,dose_as_run_se,dose_changed,dose_changed_se,"
                      "change_percent,change_se_percent\n";
    for (const SensitivityOutcome& s : outcome.sensitivity) {
        csv += std::string(kindName(s.kind)) + "," + csvText(s.caseLabel) + "," + csvText(s.change) + "," +
               std::to_string(s.histories);
        for (double v : {s.base.value, s.base.standardError, s.changed.value, s.changed.standardError,
                         100 * s.relativeChange, 100 * s.relativeChangeError}) {
            csv += "," + csvNumber(v);
        }
        csv += "\n";
    }
    return csv;
}

// Builds the whole report in reading order: headline, run details, summary table, method, one
// section per set, analysis, figures tied to no set, model limits and sources.
std::string reportMarkdown(const ValidationOutcome& outcome, const ReportContext& context,
                           const std::vector<Figure>& figures) {
    const ValidationOptions& options = outcome.options;
    const RunSettings& run = options.run;
    std::string md = "# The engine against published surface-dose data\n\n";
    // Counts every case and beam whose tolerance flag is false, across all sets.
    int outside = 0;
    for (const SetOutcome& set : outcome.sets) {
        for (const CaseOutcome& c : set.cases) outside += c.withinTolerance ? 0 : 1;
        for (const HvlOutcome& b : set.beams) outside += b.withinTolerance ? 0 : 1;
    }
    // Matches the verb and pronoun to the count. For example, 1 gives "1 case lies outside its
    // tolerance." and 3 gives "3 cases lie outside their tolerance."
    md += "**" + headlineOf(outcome) + ".** " +
          (outside == 0 ? std::string("Every case lies within its tolerance.")
                        : format("%d case%s lie%s outside %s tolerance.", outside, outside == 1 ? "" : "s",
                                 outside == 1 ? "s" : "", outside == 1 ? "its" : "their")) +
          "\n\n";
    md += "Written by `velmora-validate` on " + context.date + ": `" + context.commandLine + "`, " +
          countText(static_cast<double>(outcome.histories)) + " histories in " + durationText(outcome.seconds) +
          format(" on %d threads.", context.threads) + " Engine tables (SHA-256):";
    // Each digest is cut to its first 16 characters, and substr leaves a shorter string whole. The
    // first entry follows a space and the rest follow ", ".
    for (std::size_t i = 0; i < context.tableDigests.size(); ++i) {
        md += (i ? ", " : " ") + context.tableDigests[i].first + " `" + context.tableDigests[i].second.substr(0, 16) +
              "…`";
    }
    md += ".\n\n";

    md += "## Summary\n\n| set | file | cases | within tolerance | within 2 % | mean deviation | RMS | worst case | "
          "0–2 mm layer: mean / RMS |\n|---|---|---|---|---|---|---|---|---|\n";
    for (const SetOutcome& set : outcome.sets) {
        // A measured-beam row averages over both HVLs of every beam. Its worst case is chosen the
        // same way as in summaryLine.
        if (set.kind == CaseKind::measuredHvl) {
            int within = 0;
            double sum = 0, squares = 0, worst = 0;
            std::string worstName;
            for (const HvlOutcome& b : set.beams) {
                within += b.withinTolerance ? 1 : 0;
                for (const double d : {b.hvl1Deviation, b.hvl2Deviation}) {
                    sum += d;
                    squares += d * d;
                    if (std::fabs(d) > std::fabs(worst)) {
                        worst = d;
                        worstName = b.beam.quality + (d == b.hvl1Deviation ? " HVL1" : " HVL2");
                    }
                }
            }
            // Divides by twice the number of beams, so 3 beams give 6 deviations. The max with 1
            // keeps an empty beam list from dividing by zero.
            const double n = 2.0 * static_cast<double>(std::max<std::size_t>(1, set.beams.size()));
            md += format("| %s | %s | %zu beams | %d (%g %%) | | %s (HVL1 and HVL2) | %.2f %% | %s %s | |\n",
                         kindName(set.kind), set.file.c_str(), set.beams.size(), within, options.hvlTolerancePercent,
                         percent(sum / n).c_str(), 100 * std::sqrt(squares / n), percent(worst, 1).c_str(),
                         worstName.c_str());
            continue;
        }
        const SetSummary& s = set.summary;
        std::string worst = "–";
        if (s.worstCase >= 0) {
            const CaseOutcome& w = set.cases[s.worstCase];
            worst = percent(w.deviation) + " (" + standardErrorText(w.deviationInSe) + "), " + caseName(set, s.worstCase);
        }
        // The inner format's temporary string lasts to the end of the whole statement. Its c_str()
        // therefore stays valid while the outer format reads it.
        md += format("| %s | %s | %d%s | %d | %d | %s | %.2f %% | %s | %s / %.2f %% |\n", kindName(set.kind),
                     set.file.c_str(), s.cases, s.run < s.cases ? format(" (%d not run)", s.cases - s.run).c_str() : "",
                     s.withinTolerance, s.withinTwoPercent, percent(s.meanDeviation).c_str(), 100 * s.rmsDeviation,
                     worst.c_str(), percent(s.meanLayerDeviation).c_str(), 100 * s.rmsLayerDeviation);
    }
    // The tolerance rule is printed from the options in use, so the text always states the limits
    // actually applied.
    md += "\nDeviation = engine / published − 1 for the central surface dose; \"in SE\" is (engine − published) / "
          "the engine's standard error. A case is within tolerance when |engine − published| ≤ " +
          format("%g %% of the published value + %g standard errors", options.tolerancePercent,
                 options.toleranceStandardErrors) +
          " of the engine's value; a measured beam when X-TUBEX's HVL1 and HVL2 lie within " +
          format("%g %%", options.hvlTolerancePercent) + " of the measurement.\n\n";

    md += "## How the cases are run\n\n";
    // The method text depends on the estimator chosen for the run.
    const bool nextEvent = run.estimator == Estimator::nextEvent;
    md += std::string("- The engine library runs every case as velmc's multi-core mode would (its physics, its "
                      "tables, 64 independent batches), scored by the ") +
          (nextEvent ? "next-event estimate" : "track-length estimator") +
          " in two layers fed from the same histories: a thin surface layer of " +
          format("%g", static_cast<double>(run.surfaceLayerCm)) +
          " cm (the surface value that is compared) and the engine's 0–2 mm layer (the value velmc writes). The "
          "result is the mean dose over the central 1 × 1 cm (x 19.5 … 20.5 cm, |y| < 0.5 cm) per Gy of primary "
          "air kerma free in air at the FSD, with its standard error from the batch spread.\n";
    // Reports the largest quadrature bound over every case of every set.
    if (nextEvent) {
        double bound = 0;
        for (const SetOutcome& set : outcome.sets) {
            for (const CaseOutcome& c : set.cases) bound = std::max(bound, c.run.primaryQuadratureBound);
        }
        md += "- The next-event estimate: the primary dose is computed along the rays of the beam model "
              "(the engine's start geometry, spectrum bins and air-kerma normalisation), with no statistical error; "
              "its quadrature bound (the difference from a coarser rule) is " +
              format("%.1e", bound) +
              " of the largest primary bin at most, over all cases. First scatterings of primary photons within "
              "4 cm of the central square are integrated from their known density; every other scattering of the "
              "histories is scored by the expected energy its next flight leaves in the square.\n";
    }
    md += "- Geometry: normal incidence, no couch, FID = FSD = SSD, the water phantom of 40 × 40 × 20 cm, a square "
          "field on the surface.\n";
    // A positive target error means histories run in rounds until the error is reached or the cap
    // is hit. Otherwise every case gets the fixed number.
    if (run.targetRelativeError > 0) {
        md += format("- Histories: rounds of %s histories, each with random streams of its own, until the "
                     "standard error of the central surface dose is at most %.2f %% of it, or at most %s "
                     "histories. The rounds and the rule depend only on the results, so the report is the same "
                     "for any number of threads.\n",
                     countText(run.roundHistories).c_str(), 100 * run.targetRelativeError,
                     countText(run.maxHistories).c_str());
    } else {
        md += format("- Histories: %s per case.\n", countText(run.histories).c_str());
    }
    md += "- Every case draws random streams of its own (the engine's streams of rounds set aside for it), so the "
          "cases are statistically independent; a changed set-up of the sensitivity runs draws its case's streams.\n";
    md += "- Mono-energetic cases: a spectrum of one line in the 0.5 keV bin nearest the case's energy (the "
          "energy run is listed), the square of the same area as the case's circle (side = d √π / 2). Published "
          "value: B × (mu_en/rho) water/air, the quotient of Mus-XP.dat's water and air columns (columns 36–48 and "
          "49–61, the table of the engine's air kerma) at the case's energy, each column interpolated log-log "
          "between its 0.5 keV rows.\n";
    // The anode angle is passed as a literal 12 and the SSD as the shared constant, so each %g
    // prints the value used.
    md += format("- Spectral cases: X-TUBEX's model at the case's voltage (anode %g°, constant potential, 0.8 mm "
                 "Be window) with the copper the case names and added aluminium found by a root search in which "
                 "HVL1 meets the case's within 0.001 %% (the report lists the aluminium found, and the HVL1 and "
                 "HVL2 of the beam); the spectrum goes to the engine as X-TUBEX writes it to \"B_TUBEX.dat\". SSD "
                 "%g cm. Published value: backscatter × mu_en_quotient of the table.\n",
                 12.0, kSpectralSsdCm);
    md += "- Measured beams: X-TUBEX's model of each set-up (anode angle, beryllium, filters, air path, Kapton) "
          "against the measured HVL1 and HVL2.\n\n";

    // Set i's figures are those tagged with index i, which is the same index appendFigures tests.
    for (std::size_t i = 0; i < outcome.sets.size(); ++i) {
        const SetOutcome& set = outcome.sets[i];
        md += "## " + std::string(setTitle(set.kind)) + ": " + set.file + "\n\n";
        md += summaryLine(set) + ".\n\n";
        appendFigures(md, figures, static_cast<int>(i));
        switch (set.kind) {
            case CaseKind::mono: appendMonoTable(md, set); break;
            case CaseKind::spectral: appendSpectralTable(md, set); break;
            case CaseKind::measuredHvl: appendBeamTable(md, set); break;
        }
    }

    // Figures tagged -1 come after the analysis and before the model limits.
    appendAnalysis(md, outcome);
    appendFigures(md, figures, -1);
    appendModelLimits(md, outcome);

    md += "## Data sources\n\n";
    // Lists the source of each set in the order the sets were run.
    for (const SetOutcome& set : outcome.sets) md += "- `" + set.file + "`: " + provenanceOf(set.file) + "\n";
    md += "- Engine tables: data/README.md (xraylib 4.0.0 for water, NIST SRD 126 for mu_en/rho of water and air). "
          "Spectra: TASMICS (Hernandez and Boone, Med. Phys. 41 (2014) 042101), tools/xtubex/data/README.md.\n";
    md += "- The numbers of every case: [cases.csv](cases.csv), [beams.csv](beams.csv) and "
          "[sensitivity.csv](sensitivity.csv).\n";
    return md;
}

// Makes sure the output folder exists and can take report.md before any long work depends on it.
// Each failure is raised as an InputError naming the folder.
void prepareReportFolder(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status link = fs::symlink_status(directory, error);
    // A symbolic link whose target is missing is refused with its own message, before
    // create_directories is asked to make the path.
    if (fs::is_symlink(link) && !fs::exists(fs::status(directory, error))) {
        throw InputError(directory, 0, "", "is a symbolic link to a folder that does not exist");
    }
    // Resets the code left by the status queries before create_directories reports into it.
    error.clear();
    fs::create_directories(directory, error);
    if (error) throw InputError(directory, 0, "", "cannot create the folder: " + error.message());
    // Catches a path that already names something other than a folder.
    if (!fs::is_directory(directory, error)) throw InputError(directory, 0, "", "exists and is not a folder");
    // A file that can be created now can be written at the end.
    probeOutputFile((fs::path(directory) / "report.md").string());
}

// Checks the folder first, then builds the figures, writes each PNG and the three CSV files, and
// writes report.md last. It returns the paths written, in that order.
std::vector<std::string> writeReport(const std::string& directory, const ValidationOutcome& outcome,
                                     const ReportContext& context) {
    prepareReportFolder(directory);

    std::vector<Figure> figures = makeFigures(outcome);
    // Uses the same 10 keV lower limit as the table in the analysis.
    std::vector<double> energies, ratios;
    for (const WaterCoefficient& w : outcome.waterCoefficients) {
        if (w.energyKeV < 10) continue;
        energies.push_back(w.energyKeV);
        ratios.push_back(w.engine / w.table);
    }
    figures.push_back(waterCoefficientFigure(energies, ratios));

    std::vector<std::string> written;
    // Writes each file atomically, and records its path only after the write returns. If a write
    // throws, the files already written stay, and the exception leaves this function.
    const auto write = [&](const std::string& name, std::string_view bytes) {
        const std::string path = (std::filesystem::path(directory) / name).string();
        writeFileAtomically(path, bytes);
        written.push_back(path);
    };
    for (const Figure& figure : figures) {
        // Encodes the image into memory through a QBuffer over the byte array, so no partial PNG
        // is written to disk.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A failed encoding is reported against the figure's file name.
        if (!figure.image.save(&buffer, "PNG")) {
            throw InputError(figure.fileName, 0, "", "the picture could not be encoded as PNG");
        }
        // The view points into png, which lives until the end of this iteration, past the write.
        write(figure.fileName, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    }
    write("cases.csv", casesCsv(outcome));
    write("beams.csv", beamsCsv(outcome));
    write("sensitivity.csv", sensitivityCsv(outcome));
    // report.md comes last, so it appears only after the figures and CSV files it links to have
    // been written.
    write("report.md", reportMarkdown(outcome, context, figures));
    return written;
}

}  // namespace velmora::validate
