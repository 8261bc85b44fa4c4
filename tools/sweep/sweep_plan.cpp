// Expanding the axes into points and checking every beam and geometry.
#include "tools/sweep/sweep_plan.h"

#include <cmath>
#include <map>
#include <cstdio>
#include <stdexcept>

#include "engine/driver/parallel_run.h"
#include "engine/geometry/geometry_file.h"
#include "formats/input_error.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/xtubex/spectrum_file.h"

namespace velmora::sweep {

namespace {

// Degrees to radians, used for the slant path and the lateral shift through the couch or supports.
constexpr double kDegrees = M_PI / 180.0;
// The central 1 cm starts at bin 196 of a tally with ten bins per centimetre, where bin n ends at
// n / 10 cm. The shift and the phantom-edge check below both assume this spacing.
constexpr int kCentralFirstXBin = 196;  // x 19.5 ... 20.5 cm
constexpr int kRegionXBins = 10;

// Builds the `key = value` text that error messages quote. A text axis shows its label in quotes
// (support = "none"); a numeric axis shows the shortest round-trip number (beam.kv = 80).
std::string assignment(const Axis& axis, int at) {
    return axis.key + " = " + (axis.labels.empty() ? numberText(axis.values[at]) : "\"" + axis.labels[at] + "\"");
}

}  // namespace

// Maps an axis id to its field in the sweep file. kAxisCount, or any id outside the enum, falls
// through to the logic_error.
const Axis& axisOf(const SweepFile& file, AxisId id) {
    switch (id) {
        case kKv: return file.kv;
        case kAddedAl: return file.addedAlMm;
        case kAddedCu: return file.addedCuMm;
        case kAnodeAngle: return file.anodeAngleDeg;
        case kRipple: return file.ripplePercent;
        case kFid: return file.fidCm;
        case kFsd: return file.fsdCm;
        case kFieldSide: return file.fieldSideCm;
        case kIncidence: return file.incidenceDeg;
        case kCouch: return file.couchCm;
        case kSupport: return file.support;
        case kPhantomMaterial: return file.phantomMaterial;
        case kPhantomWidth: return file.phantomWidthCm;
        case kPhantomThickness: return file.phantomThicknessCm;
        case kDoseTo: return file.doseTo;
        case kAxisCount: break;
    }
    throw std::logic_error("unknown axis");
}

// The number is 1-based and four digits wide, so index 0 gives "point-0001.ddat". resize then pads
// it with spaces, or cuts it, to exactly kResultFileNameBytes.
std::string pointMapName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "point-%04d.ddat", index + 1);
    std::string padded = name;
    padded.resize(kResultFileNameBytes, ' ');
    return padded;
}

// The value is matched by exact double equality, so it must be one read from the axis; with
// duplicates the last match wins. The index is then rebuilt in mixed radix from every axis's size.
// Example: with kv of size 2, incidence of size 3 and all other axes of size 1, kv index 1 and
// incidence index 2 give 1 * 3 + 2 = 5.
int SweepPlan::neighbour(const SweepPoint& point, AxisId id, double value) const {
    const Axis& axis = axisOf(file, id);
    int at = -1;
    for (std::size_t i = 0; i < axis.size(); ++i) {
        if (axis.values[i] == value) at = static_cast<int>(i);
    }
    if (at < 0) return -1;
    // Points are numbered with the last axis fastest.
    int index = 0;
    for (int a = 0; a < kAxisCount; ++a) {
        const int size = static_cast<int>(axisOf(file, static_cast<AxisId>(a)).size());
        index = index * size + (a == id ? at : point.at[a]);
    }
    return index;
}

// parseSweepFile reads `text` through a view, so it must run before `text` is moved into the plan.
SweepPlan planSweep(std::string text, const std::string& fileName, const xtubex::SpectrumModel& model) {
    SweepPlan plan;
    plan.fileName = fileName;
    plan.file = parseSweepFile(text, fileName);
    plan.text = std::move(text);
    const SweepFile& f = plan.file;

    // Beams, in the order of the beam axes.
    std::array<int, kAxisCount> at{};
    // Five nested loops use the shared `at` array as their counters, with kv outermost and ripple
    // fastest. Beam numbers therefore follow the same mixed-radix order that the decoding below
    // undoes.
    for (at[kKv] = 0; at[kKv] < static_cast<int>(f.kv.size()); ++at[kKv])
    for (at[kAddedAl] = 0; at[kAddedAl] < static_cast<int>(f.addedAlMm.size()); ++at[kAddedAl])
    for (at[kAddedCu] = 0; at[kAddedCu] < static_cast<int>(f.addedCuMm.size()); ++at[kAddedCu])
    for (at[kAnodeAngle] = 0; at[kAnodeAngle] < static_cast<int>(f.anodeAngleDeg.size()); ++at[kAnodeAngle])
    for (at[kRipple] = 0; at[kRipple] < static_cast<int>(f.ripplePercent.size()); ++at[kRipple]) {
        PlannedBeam beam;
        beam.settings.tubeVoltageKV = f.kv.values[at[kKv]];
        beam.settings.aluminiumMm = f.addedAlMm.values[at[kAddedAl]];
        beam.settings.copperMm = f.addedCuMm.values[at[kAddedCu]];
        beam.settings.anodeAngleDeg = f.anodeAngleDeg.values[at[kAnodeAngle]];
        beam.settings.ripplePercent = f.ripplePercent.values[at[kRipple]];
        // Describes the beam's settings for any error message about it.
        const std::string keys = assignment(f.kv, at[kKv]) + ", " + assignment(f.addedAlMm, at[kAddedAl]) + ", " +
                                 assignment(f.addedCuMm, at[kAddedCu]) + ", " +
                                 assignment(f.anodeAngleDeg, at[kAnodeAngle]) + ", " +
                                 assignment(f.ripplePercent, at[kRipple]);
        // The spectrum file's bytes are parsed back the way the engine reads them. This way
        // beam.spectrum is exactly what the written file holds. An InputError is matched before
        // the general handler, so that its own reason is kept.
        try {
            const xtubex::Beam computed = model.computeBeam(beam.settings);
            beam.quality = computed.quality;
            beam.spectrumBytes = xtubex::spectrumFileBytes(beam.settings, computed);
            beam.spectrum = parseSpectrumFile(beam.spectrumBytes, kSpectrumFileName);
        } catch (const InputError& error) {
            // Both errors point at the line of the beam's kV value.
            throw InputError(fileName, f.kv.lines[at[kKv]], keys, "the spectrum cannot be run: " + error.reason());
        } catch (const std::exception& error) {
            throw InputError(fileName, f.kv.lines[at[kKv]], keys, std::string("X-TUBEX refuses this beam: ") + error.what());
        }
        // HVL1 / HVL2 is 0 when HVL2 is not positive, which avoids a division by zero.
        beam.h = beam.quality.hvl2MmAl > 0 ? beam.quality.hvl1MmAl / beam.quality.hvl2MmAl : 0;
        plan.beams.push_back(std::move(beam));
    }

    // The number of geometries per beam: the product of the sizes of every axis from kFid to
    // kDoseTo.
    int geometryCount = 1;
    for (int a = kFid; a < kAxisCount; ++a) geometryCount *= static_cast<int>(axisOf(f, static_cast<AxisId>(a)).size());
    // The layered geometries, one per support stack and phantom.
    MaterialTableSet materialTables;
    // Only water is registered here. buildGeometry is given the sweep's material library for the
    // other materials.
    materialTables.provide("water", tablesOf(engineInteractionData()));
    // Maps (support, phantom material, width, thickness) indices to a slot in plan.geometries.
    // Each such combination is built only once, and points that differ on any other axis, or in
    // their beam, share it.
    std::map<std::array<int, 4>, int> geometryIndex;
    // Decodes the beam number back into its five axis indices, ripple fastest. Example: with kv of
    // size 3 and Al of size 2, beam 3 gives Al 3 % 2 = 1, then kv 1 % 3 = 1. That matches the
    // fourth pass of the loops above.
    for (int beam = 0; beam < static_cast<int>(plan.beams.size()); ++beam) {
        // The beam's axis indices from its number (ripple fastest).
        int rest = beam;
        for (int a = kRipple; a >= kKv; --a) {
            const int size = static_cast<int>(axisOf(f, static_cast<AxisId>(a)).size());
            at[a] = rest % size;
            rest /= size;
        }
        // Geometry numbers are decoded with kDoseTo fastest. Points are pushed beam by beam, so
        // point.index equals the mixed-radix number that neighbour() recomputes.
        for (int g = 0; g < geometryCount; ++g) {
            rest = g;
            for (int a = kAxisCount - 1; a >= kFid; --a) {
                const int size = static_cast<int>(axisOf(f, static_cast<AxisId>(a)).size());
                at[a] = rest % size;
                rest /= size;
            }
            SweepPoint point;
            point.index = static_cast<int>(plan.points.size());
            point.at = at;
            point.beam = beam;
            point.fidCm = f.fidCm.values[at[kFid]];
            point.fsdCm = f.fsdCm.values[at[kFsd]];
            const double side = f.fieldSideCm.values[at[kFieldSide]];
            // The field side is converted between the FID and the skin by similar triangles.
            // Example: a 10 cm field at the skin with fid 100 and fsd 50 is 20 cm at the FID; a 10
            // cm field at the FID is 5 cm at the skin.
            point.fieldAtFidCm = f.fieldAtSurface ? side * point.fidCm / point.fsdCm : side;
            point.fieldAtSurfaceCm = f.fieldAtSurface ? side : side * point.fsdCm / point.fidCm;
            point.incidenceDeg = f.incidenceDeg.values[at[kIncidence]];
            point.couchCm = f.couchCm.values[at[kCouch]];
            point.supportName = f.support.labels[at[kSupport]];
            point.phantom.material = f.phantomMaterial.labels[at[kPhantomMaterial]];
            point.phantom.widthCm = f.phantomWidthCm.values[at[kPhantomWidth]];
            point.phantom.thicknessCm = f.phantomThicknessCm.values[at[kPhantomThickness]];
            // Dereferences without a check, so it relies on every doseTo label being a name that
            // doseToFromName accepts.
            point.phantom.doseTo = *doseToFromName(f.doseTo.labels[at[kDoseTo]]);
            if (f.layered) {
                const std::array<int, 4> key = {at[kSupport], at[kPhantomMaterial], at[kPhantomWidth],
                                                at[kPhantomThickness]};
                auto found = geometryIndex.find(key);
                if (found == geometryIndex.end()) {
                    GeometryDescription description;
                    description.supports = f.stack(at[kSupport]);
                    description.phantom = point.phantom;
                    try {
                        plan.geometries.push_back(std::make_shared<const LayeredGeometry>(
                            buildGeometry(description, f.materials, materialTables)));
                    } catch (const std::exception& error) {
                        const Axis& axis = description.supports.empty() ? f.phantomMaterial : f.support;
                        const int axisAt = description.supports.empty() ? at[kPhantomMaterial] : at[kSupport];
                        throw InputError(fileName, axis.lines[axisAt] ? axis.lines[axisAt] : axis.line,
                                         assignment(axis, axisAt), error.what());
                    }
                    // The new geometry is the last one pushed, so its slot is size - 1.
                    found = geometryIndex.emplace(key, static_cast<int>(plan.geometries.size()) - 1).first;
                }
                point.geometry = found->second;
                // The phantom's surface depth in the built geometry is taken as the stack's total
                // thickness T.
                point.supportThicknessCm = plan.geometries[point.geometry]->phantomSurfaceCm();
            }
            // T comes from the support stack for layered points and from couch_cm otherwise.
            const double thickness = f.layered ? point.supportThicknessCm : point.couchCm;

            const std::string keys = assignment(f.incidenceDeg, at[kIncidence]) + " with " +
                                     (f.layered ? assignment(f.support, at[kSupport])
                                                : assignment(f.couchCm, at[kCouch])) +
                                     ", " + assignment(f.fsdCm, at[kFsd]) + ", " +
                                     assignment(f.fieldSideCm, at[kFieldSide]) + ", " + assignment(f.fidCm, at[kFid]);
            // Messages point at the line of the angle, or of the couch (support) where it is the cause.
            const Axis& supportAxis = f.layered ? f.support : f.couchCm;
            const int supportAt = f.layered ? at[kSupport] : at[kCouch];
            // Each line falls back to the other when it is 0, so a message always carries a line
            // if either axis has one.
            const int angleLine = f.incidenceDeg.lines[at[kIncidence]] ? f.incidenceDeg.lines[at[kIncidence]]
                                                                        : supportAxis.lines[supportAt];
            const int couchLine = supportAxis.lines[supportAt] ? supportAxis.lines[supportAt] : angleLine;
            // Only the magnitude of the angle matters: the path and the shift are the same for
            // positive and negative angles.
            const double radians = std::fabs(point.incidenceDeg) * kDegrees;
            // The slant path is T / cos(angle). Example: T = 5 cm at 60 deg gives 10 cm.
            point.couchPathCm = thickness / std::cos(radians);
            // The engine's FSD ends at the couch's outer face. Example: fsd 60 with a 10 cm path
            // gives 50.
            const double engineFsd = point.fsdCm - point.couchPathCm;
            // Written as !(x > 0) so that a NaN FSD is refused as well.
            if (!(engineFsd > 0)) {
                throw InputError(fileName, couchLine, keys,
                                 std::string("the focus would lie inside the ") + (f.layered ? "supports" : "couch") +
                                     ": fsd_cm must exceed their thickness / cos(angle) = " +
                                     numberText(point.couchPathCm) + " cm");
            }
            // Converts the lateral entry shift to 1 mm bins. Example: T = 5 cm at 45 deg gives a
            // shift of 50 bins, so firstXBin is 246 and the region covers x 24.5 to 25.5 cm.
            const int shift = static_cast<int>(std::lround(10.0 * thickness * std::tan(radians)));
            point.firstXBin = kCentralFirstXBin + shift;
            // The block of water is taken as 20 cm either side of the centre. lastBin is the bin
            // at the phantom's right edge, capped at the tally's end; the 1e-9 keeps an exact edge
            // such as 35.0 from flooring to 349.
            const double halfWidth = f.layered ? 0.5 * point.phantom.widthCm : 20.0;
            const int lastBin = std::min(DoseTally::kXBins, static_cast<int>(std::floor(10 * (20 + halfWidth) + 1e-9)));
            // Refuses a point whose 10-bin region would run past lastBin. It also refuses any
            // layered phantom with a half width of 0.5 cm or less.
            if (point.firstXBin + kRegionXBins - 1 > lastBin ||
                (f.layered && 0.5 + 1e-9 > halfWidth)) {
                throw InputError(fileName, couchLine, keys,
                                 "the central ray enters the phantom less than 0.5 cm from its edge (x = 20 + T "
                                 "tan(angle) must stay 0.5 cm inside the phantom and below 39.5 cm)");
            }

            // The engine runs the point in floats. The couch is 0 for layered points because the
            // supports are part of the built geometry. photonCount holds one round of histories.
            RunParameters& p = point.parameters;
            p.incidenceAngle = static_cast<float>(point.incidenceDeg);
            p.fid = static_cast<float>(point.fidCm);
            p.fsd = static_cast<float>(engineFsd);
            p.fieldSize = static_cast<float>(point.fieldAtFidCm);
            p.couchThickness = static_cast<float>(f.layered ? 0.0 : point.couchCm);
            p.photonCount = static_cast<float>(f.run.roundHistories);
            p.resultFileName = pointMapName(point.index);
            try {
                // The engine's InputError names the field it rejected. That name is mapped back to
                // the line of the sweep key behind it, and the angle's line is used when no other
                // line applies or the line is 0.
                checkRunParameters(p, fileName);
            } catch (const InputError& error) {
                // The engine names its own field; the message points at the key behind it.
                const std::string& field = error.field();
                int line = angleLine;
                if (field == "FID") line = f.fidCm.lines[at[kFid]];
                if (field == "FSD") line = f.fsdCm.lines[at[kFsd]];
                if (field == "field size") line = f.fieldSideCm.lines[at[kFieldSide]];
                if (field == "couch thickness") line = couchLine;
                throw InputError(fileName, line ? line : angleLine, keys,
                                 "the engine refuses this geometry: " + field + ": " + error.reason());
            }
            // The skin lies at the engine's FSD plus the slant path through the
            // couch (or supports), both as the engine holds them.
            const double held = f.layered ? static_cast<double>(static_cast<float>(point.supportThicknessCm))
                                          : static_cast<double>(p.couchThickness);
            // Uses the float-rounded FSD and thickness that the engine actually holds, so the
            // scale matches the engine's geometry.
            const double skin = static_cast<double>(p.fsd) + held / std::cos(radians);
            // Example: an engine FSD of 50 with a 10 cm slant path puts the skin at 60, so the
            // scale is (60 / 50)^2 = 1.44. With no couch or support it stays 1.
            point.airKermaScale = held > 0 ? std::pow(skin / static_cast<double>(p.fsd), 2) : 1.0;
            plan.points.push_back(point);
        }
    }
    // Points are in sweep order, and each beam's spectrum and each layered geometry was built
    // once.
    return plan;
}

}  // namespace velmora::sweep
