/*
 * Integrates the primary dose in each 0.1 cm bin of a layer deterministically, as the expectation
 * over both start deviates of each transported line's attenuated deposit. integrate cuts the
 * layer's depth range where a field edge crosses the bin (depthBreaks) and applies Gauss-Legendre
 * in depth. At each depth node, acrossIntegral integrates over r1 between the bin's x limits,
 * split where K(r1) crosses the bin's |y| limits, and over r2 within the bin's |y| range. The
 * constructor must first find K's extrema, the largest coefficient and the largest secant, on
 * which the depth breaks and the root searches rely.
 */
#include "engine/primary/exact_primary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/tally/dose_tally.h"

namespace velmora {

namespace {

constexpr double kBinWidthCm = 0.1;
constexpr int kHalfWidthSamples = 1024;  // K(r1) sampled to find its extrema
constexpr int kCornerSamples = 8;        // depth samples that bracket a field corner's passage

// The root of a continuous f on [lo, hi], given f(lo) and f(hi) of opposite signs.
template <class F>
double bisect(F f, double lo, double hi, double fLo) {
    // This does at most 200 halvings and stops once the bracket is about 1e-15 of the larger of 1
    // and |lo|.
    for (int i = 0; i < 200 && hi - lo > 1e-15 * std::max(1.0, std::fabs(lo)); ++i) {
        const double mid = 0.5 * (lo + hi);
        const double fMid = f(mid);
        if (fMid == 0.0) return mid;
        // The half whose ends still differ in sign is kept, with fLo following lo.
        if ((fMid < 0.0) == (fLo < 0.0)) {
            lo = mid;
            fLo = fMid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace

// Fills n Gauss-Legendre nodes and weights mapped from [-1, 1] onto [0, 1], with weights summing
// to 1, so that the integral over [a, b] is about (b - a) times the sum of w f(a + (b - a) x).
void gaussLegendreUnit(int n, std::vector<double>& nodes, std::vector<double>& weights) {
    nodes.assign(n, 0.0);
    weights.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        // Newton's method on P_n from the Chebyshev-like first guess.
        double x = std::cos(M_PI * (i + 0.75) / (n + 0.5));
        double derivative = 1;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1, p1 = x;
            for (int k = 2; k <= n; ++k) {
                // The three-term recurrence leaves P_n in p1 and P_(n-1) in p0.
                const double p2 = ((2.0 * k - 1) * x * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            // P_n'(x) = n (x P_n - P_(n-1)) / (x^2 - 1); this derivative gives both the Newton
            // step and the weight.
            derivative = n * (x * p1 - p0) / (x * x - 1);
            const double step = p1 / derivative;
            x -= step;
            if (std::fabs(step) < 1e-16) break;
        }
        // x = 1 - 2 node: the first guesses fall with i, so the nodes ascend from near 0.
        nodes[i] = 0.5 * (1 - x);
        weights[i] = 1.0 / ((1 - x * x) * derivative * derivative);  // (2 / ((1 - x^2) P'^2)) / 2
    }
}

ExactPrimary::ExactPrimary(const BeamGeometry& beam, double surfaceDepthCm, PrimaryLines lines,
                           PrimaryQuadrature rule)
    : rays_(beam), surface_(surfaceDepthCm), lines_(std::move(lines)), rule_(rule) {
    gaussLegendreUnit(rule_.depthNodes, depthNodes_.x, depthNodes_.w);
    gaussLegendreUnit(rule_.acrossNodes, acrossNodes_.x, acrossNodes_.w);
    // largestMu_ bounds the optical thickness of each depth piece in depthBreaks.
    for (const PrimaryLine& line : lines_.transported) largestMu_ = std::max(largestMu_, line.phantomMu);

    // K(r1), the half field across the plane of incidence at z = 0, is smooth
    // but need not be monotone (at 0 degrees it is smallest on the central
    // ray); the crossings of a bin's |y| limits are sought between its extrema.
    std::vector<double> k(kHalfWidthSamples + 1);
    for (int i = 0; i <= kHalfWidthSamples; ++i) k[i] = halfWidth(static_cast<double>(i) / kHalfWidthSamples);
    monotoneEnds_.push_back(0.0);
    for (int i = 1; i < kHalfWidthSamples; ++i) {
        // Being strict on one side only keeps a flat run from being recorded as two extrema.
        const bool minimum = k[i] < k[i - 1] && k[i] <= k[i + 1];
        const bool maximum = k[i] > k[i - 1] && k[i] >= k[i + 1];
        if (!minimum && !maximum) continue;
        // Golden-section search for the extremum between the neighbours.
        const double sign = minimum ? 1.0 : -1.0;
        double lo = static_cast<double>(i - 1) / kHalfWidthSamples, hi = static_cast<double>(i + 1) / kHalfWidthSamples;
        const double g = (std::sqrt(5.0) - 1) / 2;
        for (int iteration = 0; iteration < 80; ++iteration) {
            const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
            // The sign makes a maximum a minimum of -K. 80 golden-section steps shrink the bracket
            // of width 2/1024 by 0.618^80, far below double resolution.
            if (sign * halfWidth(a) < sign * halfWidth(b)) hi = b; else lo = a;
        }
        monotoneEnds_.push_back(0.5 * (lo + hi));
    }
    // monotoneEnds_ now cuts [0, 1] into pieces on which K is monotone, so each piece holds at
    // most one crossing of a given target.
    monotoneEnds_.push_back(1.0);
    // The secant grows with |y| at fixed a, so the field's edge at 65 sampled rays bounds it. The
    // 1% margin covers the rays between the samples.
    for (int i = 0; i <= 64; ++i) {
        const BeamRays::InPlane ray = rays_.inPlane(i / 64.0);
        largestSecant_ = std::max(largestSecant_, rays_.secant(ray.a, ray.halfWidth));
    }
    largestSecant_ *= 1.01;
}

std::vector<double> ExactPrimary::halfWidthCrossings(double lo, double hi, double target) const {
    std::vector<double> roots;
    for (std::size_t s = 0; s + 1 < monotoneEnds_.size(); ++s) {
        const double a = std::max(lo, monotoneEnds_[s]), b = std::min(hi, monotoneEnds_[s + 1]);
        if (!(a < b)) continue;
        const auto f = [&](double r1) { return halfWidth(r1) - target; };
        const double fa = f(a), fb = f(b);
        // Only a strict sign change is bisected; a piece end that lies exactly on the target adds
        // no root.
        if ((fa < 0.0) != (fb < 0.0) && fa != 0.0 && fb != 0.0) roots.push_back(bisect(f, a, b, fa));
    }
    return roots;
}

std::vector<double> ExactPrimary::depthBreaks(const Cell& cell) const {
    std::vector<double> breaks{cell.z0, cell.z1};
    const auto keep = [&](double z) {
        if (z > cell.z0 && z < cell.z1) breaks.push_back(z);
    };
    const double h = rays_.height();
    // With y0 = 0 the lower |y| limit is the axis, which no field edge crosses.
    const std::vector<double> yLimits = cell.y0 > 0.0 ? std::vector<double>{cell.y0, cell.y1}
                                                      : std::vector<double>{cell.y1};
    // The field's edges in x (the rays r1 = 0 and 1) passing the bin's sides.
    for (double r1 : {0.0, 1.0}) {
        const double a = rays_.inPlane(r1).a;
        // A ray with a = 0 keeps the same x at every depth and crosses no bin side.
        if (a == 0.0) continue;
        // From x = xFocus + a (z + h) / h, z = h ((x - xFocus) / a - 1). For example, a = 5, x -
        // xFocus = 6 and h = 100 give z = 20 cm.
        for (double x : {cell.x0, cell.x1}) keep(h * ((x - rays_.xFocus()) / a - 1.0));
    }
    // The edge in |y| passing the bin's limits at the ends and extrema of K.
    for (double r1 : monotoneEnds_) {
        const double k = halfWidth(r1);
        // The edge lies at |y| = K (z + h) / h, so it reaches y at z = h (y / K - 1).
        for (double y : yLimits) keep(h * (y / k - 1.0));
    }
    // The edge in |y| passing the bin's corners.
    for (double x : {cell.x0, cell.x1}) {
        for (double y : yLimits) {
            const auto f = [&](double z) {
                const double r1 = rays_.r1AtX(x, z);
                // Rays far outside the field give NaN, so no crossing is sought there.
                if (!(r1 > -0.5 && r1 < 1.5)) return std::numeric_limits<double>::quiet_NaN();
                return halfWidth(r1) * rays_.spread(z) - y;
            };
            double zPrevious = cell.z0, fPrevious = f(zPrevious);
            for (int i = 1; i <= kCornerSamples; ++i) {
                const double z = cell.z0 + (cell.z1 - cell.z0) * i / kCornerSamples;
                const double value = f(z);
                // A sign change between two neighbouring depth samples brackets the depth where
                // the field's |y| edge passes this corner.
                if (std::isfinite(value) && std::isfinite(fPrevious) && (value < 0.0) != (fPrevious < 0.0)) {
                    keep(bisect(f, zPrevious, z, fPrevious));
                }
                zPrevious = z;
                fPrevious = value;
            }
        }
    }
    std::sort(breaks.begin(), breaks.end());
    // Coinciding breaks are merged so that no piece has zero length.
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    // No piece optically thicker than the rule allows for the most attenuated line.
    std::vector<double> pieces{breaks.front()};
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double length = breaks[i + 1] - breaks[i];
        // For example, a 1 cm break with largestMu_ 0.5, secant 1.2 and opticalStep 0.25 gives
        // ceil(2.4) = 3 parts.
        const int parts = std::max(1, static_cast<int>(std::ceil(length * largestMu_ * largestSecant_ / rule_.opticalStep)));
        // The last part ends exactly on the break, so rounding never shifts the next piece's
        // start.
        for (int p = 1; p <= parts; ++p) pieces.push_back(p == parts ? breaks[i + 1] : breaks[i] + length * p / parts);
    }
    return pieces;
}

double ExactPrimary::acrossIntegral(const Cell& cell, double z, const std::vector<double>& opticalDepths) const {
    const double spread = rays_.spread(z);
    // r1AtX rises with x, so these are the r1 limits of the rays that cross the bin at depth z,
    // clipped to the field. An unreachable x gives -infinity, which the max lifts to 0.
    const double lo = std::max(0.0, rays_.r1AtX(cell.x0, z));
    const double hi = std::min(1.0, rays_.r1AtX(cell.x1, z));
    if (!(lo < hi)) return 0.0;
    std::vector<double> r1Breaks{lo, hi};
    for (double y : {cell.y0, cell.y1}) {
        if (y <= 0.0) continue;
        // K is the half-width at z = 0, so the target is the bin limit shrunk by the spread.
        for (double r : halfWidthCrossings(lo, hi, y / spread)) r1Breaks.push_back(r);
    }
    std::sort(r1Breaks.begin(), r1Breaks.end());

    const bool countsArea = opticalDepths.empty();  // the start deposit: the area itself
    double sum = 0;
    for (std::size_t piece = 0; piece + 1 < r1Breaks.size(); ++piece) {
        const double a1 = r1Breaks[piece], b1 = r1Breaks[piece + 1];
        // Unsorted duplicates from the root search leave empty pieces, which are skipped here.
        if (!(a1 < b1)) continue;
        for (std::size_t i = 0; i < acrossNodes_.x.size(); ++i) {
            const double r1 = a1 + (b1 - a1) * acrossNodes_.x[i];
            const BeamRays::InPlane ray = rays_.inPlane(r1);
            const double width = ray.halfWidth * spread;  // the field's |y| extent at this depth
            // Entry y = r2 K grows by the spread, so the bin's |y| range maps to r2 in [lower,
            // upper], capped at the field edge r2 = 1.
            const double lower = cell.y0 / width, upper = std::min(1.0, cell.y1 / width);
            if (!(lower < upper)) continue;
            double inner = 0;
            if (countsArea) {
                // In area mode, inner is the share of r2 inside the bin, so the sum is the share
                // of histories entering there.
                inner = upper - lower;
            } else {
                for (std::size_t j = 0; j < acrossNodes_.x.size(); ++j) {
                    const double r2 = lower + (upper - lower) * acrossNodes_.x[j];
                    const double secant = rays_.secant(ray.a, r2 * ray.halfWidth);
                    double lines = 0;
                    for (std::size_t k = 0; k < lines_.transported.size(); ++k) {
                        const PrimaryLine& line = lines_.transported[k];
                        // The secant turns the vertical optical depth into the slant one along
                        // this ray.
                        lines += line.histories * line.depositPerCm * std::exp(-secant * opticalDepths[k]);
                    }
                    // The secant also turns deposit per cm of path into deposit per cm of depth.
                    inner += acrossNodes_.w[j] * secant * lines;
                }
                inner *= upper - lower;
            }
            sum += acrossNodes_.w[i] * (b1 - a1) * inner;
        }
    }
    return sum;
}

double ExactPrimary::integrate(const Cell& cell) const {
    // A bin the field cannot reach at any depth of the layer: the field's x
    // extent moves linearly with depth, its |y| extent grows with it.
    const double h = rays_.height();
    // The rays r1 = 0 and 1 bound the field in x. Their x moves linearly with depth, so the
    // extremes lie at the layer's ends.
    const double aLow = rays_.inPlane(0.0).a, aHigh = rays_.inPlane(1.0).a;
    const double xLow = std::min(rays_.xAt(aLow, cell.z0), rays_.xAt(aLow, cell.z1));
    const double xHigh = std::max(rays_.xAt(aHigh, cell.z0), rays_.xAt(aHigh, cell.z1));
    double widest = 0;
    for (double r1 : monotoneEnds_) widest = std::max(widest, halfWidth(r1));
    // The bin is skipped if it lies beyond the field's x range or beyond the widest |y| edge at
    // the layer's deepest point.
    if (cell.x1 <= xLow || cell.x0 >= xHigh || cell.y0 >= widest * (cell.z1 + h) / h) return 0.0;

    double sum = 0;
    const std::vector<double> pieces = depthBreaks(cell);
    std::vector<double> opticalDepths(lines_.transported.size());
    for (std::size_t p = 0; p + 1 < pieces.size(); ++p) {
        const double z0 = pieces[p], z1 = pieces[p + 1];
        for (std::size_t i = 0; i < depthNodes_.x.size(); ++i) {
            const double z = z0 + (z1 - z0) * depthNodes_.x[i];
            for (std::size_t k = 0; k < opticalDepths.size(); ++k) {
                const PrimaryLine& line = lines_.transported[k];
                // Each line's optical depth is the amount above the phantom surface plus its
                // phantom coefficient times the depth below it.
                opticalDepths[k] = line.aboveOpticalDepth + line.phantomMu * (z - surface_);
            }
            sum += depthNodes_.w[i] * (z1 - z0) * acrossIntegral(cell, z, opticalDepths);
        }
    }
    // Histories below the cut-off leave their energy at their entry point,
    // which lies in the layer only when the layer begins at z = 0.
    if (cell.z0 == 0.0 && lines_.startDepositKeV > 0.0) sum += lines_.startDepositKeV * startArea(cell);
    return sum;
}

// With no optical depths, acrossIntegral returns the share of (r1, r2) whose entry point lies in
// the bin.
double ExactPrimary::startArea(const Cell& cell) const { return acrossIntegral(cell, 0.0, {}); }

double ExactPrimary::cellKeV(int xBin, int yBin, double thicknessCm) const {
    // Bins are 1-based: xBin 3 spans 0.2 to 0.3 cm. The cell spans the layer from the surface
    // depth down by the thickness.
    const Cell cell{kBinWidthCm * (xBin - 1), kBinWidthCm * xBin, kBinWidthCm * (yBin - 1), kBinWidthCm * yBin,
                    surface_, surface_ + thicknessCm};
    return integrate(cell);
}

std::vector<double> ExactPrimary::layerKeV(double thicknessCm) const {
    std::vector<double> cells(static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
    for (int x = 1; x <= DoseTally::kXBins; ++x) {
        for (int y = 1; y <= DoseTally::kYBins; ++y) {
            // Cells are stored by x, with y varying fastest: index (x - 1) kYBins + (y - 1).
            cells[static_cast<std::size_t>(x - 1) * DoseTally::kYBins + (y - 1)] = cellKeV(x, y, thicknessCm);
        }
    }
    return cells;
}

}  // namespace velmora
