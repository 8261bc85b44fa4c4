// skin-dose.png: the cumulative map in Gy, seen from the tube below the table
// (head to the right, the patient's left up), with isodose lines, the peak
// marked and a colour bar. Needs a QGuiApplication (the offscreen platform serves).
#pragma once

#include <QByteArray>
#include <string>
#include <vector>

#include "tools/rdsr/exam_run.h"

namespace velmora::rdsr {

// Isodose levels drawn: fractions of the peak, and the absolute thresholds
// below the peak.
inline constexpr double kRelativeIsodoses[] = {0.25, 0.5, 0.75, 0.9};

QByteArray skinMapPng(const ExamResult& result, const std::string& title, const std::vector<std::string>& notes);

// Segments of the contour of `dose` at `level` over the cell centres (marching
// squares with linear interpolation), in patient coordinates (head, left).
struct Segment {
    PatientPoint from, to;
};
std::vector<Segment> isodoseSegments(const MapGrid& grid, const std::vector<double>& dose, double level);

}  // namespace velmora::rdsr
