// The primary dose computed, not sampled. A history's primary photon follows a
// straight ray from the focus and leaves, per centimetre of that ray inside the
// scoring layer, kappa(E) exp(-tau) keV on average, tau being the optical depth
// it has crossed since z = 0: exactly what the analog tally and the track-length
// estimator score for component 1, in expectation. Integrated over the rays of
// the source (uniform in the two start deviates), the layer's depth and the
// spectrum's histories, this is the expected primary energy of every bin.
//
// The integral over a bin runs in the coordinates (depth z, r1, r2) in which
// the source is uniform: at depth z the bin's x range is an interval of r1, and
// at (z, r1) its |y| range an interval of r2, both found from the ray mapping.
// The integrand, secant times the spectrum's sum of exp(-secant x optical depth),
// is smooth there; the limits have kinks only where an edge of the field
// crosses the bin, and the integration is split at those places (found by root
// finding), so Gauss-Legendre rules converge as on a smooth function. Depth is
// also split so that no piece is optically thicker than a set amount for any line.
#pragma once

#include <vector>

#include "engine/primary/beam_rays.h"
#include "engine/primary/primary_lines.h"

namespace velmora {

struct PrimaryQuadrature {
    int depthNodes = 4;        // Gauss-Legendre nodes per depth piece
    int acrossNodes = 3;       // per piece in r1 and in r2
    double opticalStep = 1.0;  // largest optical depth of one depth piece, for the most attenuated line
};

class ExactPrimary {
public:
    // The phantom's entrance surface lies at depth `surfaceDepthCm` (the couch
    // or supports above it); scoring layers begin there.
    ExactPrimary(const BeamGeometry& beam, double surfaceDepthCm, PrimaryLines lines, PrimaryQuadrature rule = {});

    // Expected keV left by the primary photons of all histories in the bin
    // (x bin 1 ... 400, |y| bin 1 ... 200, as DoseTally) of the layer
    // surface <= z <= surface + thicknessCm.
    double cellKeV(int xBin, int yBin, double thicknessCm) const;

    // Every bin of the layer, in DoseTally's order for one component.
    std::vector<double> layerKeV(double thicknessCm) const;

    const PrimaryQuadrature& rule() const { return rule_; }

private:
    struct Nodes {
        std::vector<double> x, w;  // on [0, 1]
    };
    struct Cell {
        double x0, x1, y0, y1, z0, z1;
    };

    double integrate(const Cell& cell) const;
    double acrossIntegral(const Cell& cell, double z, const std::vector<double>& opticalDepths) const;
    double startArea(const Cell& cell) const;
    std::vector<double> depthBreaks(const Cell& cell) const;
    std::vector<double> halfWidthCrossings(double lo, double hi, double target) const;
    double halfWidth(double r1) const { return rays_.inPlane(r1).halfWidth; }

    BeamRays rays_;
    double surface_;
    PrimaryLines lines_;
    PrimaryQuadrature rule_;
    Nodes depthNodes_, acrossNodes_;
    std::vector<double> monotoneEnds_;  // r1 at 0, the interior extrema of K(r1), 1
    double largestMu_ = 0;              // of the transported lines, 1/cm
    double largestSecant_ = 1;
};

// Gauss-Legendre nodes and weights of order n on [0, 1].
void gaussLegendreUnit(int n, std::vector<double>& nodes, std::vector<double>& weights);

}  // namespace velmora
