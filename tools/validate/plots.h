// The report's figures: per set, the engine against the published values and
// the relative deviations, and the parts of the deviation; for the measured
// beams, X-TUBEX's HVLs against the measurements.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "tools/validate/validation.h"

namespace velmora::validate {

struct Figure {
    int set = -1;           // index into ValidationOutcome::sets; -1 for a figure of no set
    std::string fileName;   // "<stem>-dose.png"
    std::string caption;    // one sentence for the report
    QImage image;
};

// File-name stems of the sets: the case file's name without folder and
// extension, made unique by a number where two sets share one.
std::vector<std::string> setStems(const ValidationOutcome& outcome);

std::vector<Figure> makeFigures(const ValidationOutcome& outcome);

// The kerma coefficient of water the engine's estimator uses, kappa(E)/E,
// against the tabulated mu_en/rho of water on every 0.5 keV bin (1 ... 150 keV).
Figure waterCoefficientFigure(const std::vector<double>& energyKeV, const std::vector<double>& ratio);

}  // namespace velmora::validate
