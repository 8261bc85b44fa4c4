// The sweep's points: the Cartesian product of its axes, each beam computed by
// X-TUBEX's model and each geometry turned into the engine's run parameters.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/study.h"
#include "engine/geometry/layered_geometry.h"
#include "engine/spectrum/spectrum.h"
#include "formats/run_parameters.h"
#include "tools/sweep/sweep_file.h"
#include "tools/xtubex/spectrum_model.h"

namespace velmora::sweep {

// The axes in the sweep's order; the last varies fastest.
enum AxisId {
    kKv, kAddedAl, kAddedCu, kAnodeAngle, kRipple,
    kFid, kFsd, kFieldSide, kIncidence, kCouch,
    kSupport, kPhantomMaterial, kPhantomWidth, kPhantomThickness, kDoseTo,
    kAxisCount
};
const Axis& axisOf(const SweepFile& file, AxisId id);

struct PlannedBeam {
    xtubex::BeamSettings settings;
    xtubex::BeamQuality quality;
    double h = 0;               // HVL1 / HVL2 in aluminium
    std::string spectrumBytes;  // "B_TUBEX.dat" as X-TUBEX writes it
    Spectrum spectrum;          // as the engine reads those bytes
};

// Geometry convention. `fsd_cm` is the distance from the focus along the central
// ray to the phantom's entrance surface (the skin), and every dose is per Gy of
// primary air kerma free in air at that point, without couch or phantom: the
// quantity the skin-dose mapping tools start from. The engine measures its FSD
// to the couch's outer face, which the beam crosses first, and normalises to the
// air kerma there; with a couch of thickness T at angle theta the point therefore
// runs at the engine FSD fsd - T / cos(theta), its doses are scaled by
// (fsd / engine FSD)^2, and the central 1 x 1 cm is taken about the point where
// the central ray enters the phantom, x = 20 + T tan(theta). Without a couch the
// point is exactly the engine's study of the same parameters.
struct SweepPoint {
    int index = 0;                  // 0-based, in the sweep's order
    std::array<int, kAxisCount> at{};  // index of the point's value on every axis
    int beam = 0;                   // index into SweepPlan::beams
    double fidCm = 0, fsdCm = 0, fieldAtFidCm = 0, fieldAtSurfaceCm = 0, incidenceDeg = 0, couchCm = 0;
    // What the engine runs; photonCount is the histories of one round.
    RunParameters parameters;
    // First x bin of the central 1 x 1 cm (10 bins) about the central ray's entry
    // into the phantom, before mirroring; the |y| bins are 1 ... 5.
    int firstXBin = 196;
    // Dose per Gy of air kerma at the engine's FSD times this is dose per Gy of
    // air kerma at the skin: (skin distance / engine FSD)^2, 1 without a couch.
    double airKermaScale = 1;
    // The slant path of the central ray through the couch or the supports, cm.
    double couchPathCm = 0;
    // Layered points: the support stack (its name and total thickness T), the
    // phantom, what the dose is to, and the geometry in SweepPlan::geometries.
    std::string supportName = "none";
    double supportThicknessCm = 0;
    PhantomDescription phantom;
    int geometry = -1;
};

struct SweepPlan {
    std::string fileName;
    std::string text;  // the sweep file's bytes
    SweepFile file;
    std::vector<PlannedBeam> beams;
    std::vector<SweepPoint> points;
    // The layered geometries of the points (support stack and phantom), each
    // built once; empty for a sweep in the block of water.
    std::vector<std::shared_ptr<const LayeredGeometry>> geometries;

    // The point equal to `point` except on axis `id`, where it takes the value
    // `value`; -1 when that value is not on the axis.
    int neighbour(const SweepPoint& point, AxisId id, double value) const;
};

// Parses the file and checks every combination: each beam is computed (X-TUBEX
// refuses settings out of its range, the engine a spectrum without photons)
// and each geometry passes the engine's checks and keeps the central ray's
// entry on the phantom. Throws InputError naming the file, the line, the keys
// with their values and the reason. The layered geometries are built with the
// engine's compiled-in water tables and xraylib's for the other materials.
SweepPlan planSweep(std::string text, const std::string& fileName, const xtubex::SpectrumModel& model);

// The 30-byte result file name of point `index` ("point-0001.ddat").
std::string pointMapName(int index);

}  // namespace velmora::sweep
