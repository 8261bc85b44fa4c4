// sweep.png: the factors of every beam quality against angle and couch
// thickness, drawn with QPainter on a QImage.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "tools/sweep/factors.h"
#include "tools/sweep/sweep_plan.h"

namespace velmora::sweep {

// For every beam quality, k_incidence and dose_per_air_kerma against the
// incidence angle (a curve per couch thickness) and k_patient_support against
// the couch thickness (a curve per angle), with error bars of one standard
// error; line styles tell fields and distances apart. A QGuiApplication must
// exist (the offscreen platform serves).
QImage renderSweepPlot(const SweepPlan& plan, const std::vector<SweepRow>& rows);

// The image as PNG bytes.
std::string sweepPlotPng(const SweepPlan& plan, const std::vector<SweepRow>& rows);

}  // namespace velmora::sweep
