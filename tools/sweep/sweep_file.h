// The sweep file: a TOML document naming the axes of a grid of beams and
// geometries and how each point is run; parsing and checks of single values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/driver/parallel_run.h"
#include "engine/geometry/geometry_description.h"
#include "engine/materials/material_library.h"

namespace velmora::sweep {

// One axis: its values in the order written, each with the line it stands on
// (for messages). A scalar in the file is an axis of one value.
struct Axis {
    std::string key;  // "beam.kv"
    std::vector<double> values;
    std::vector<int> lines;
    int line = 0;  // where the key stands
    // A text axis (supports, phantom material, dose_to): its values are 0, 1,
    // ... and these name them.
    std::vector<std::string> labels;

    std::size_t size() const { return values.size(); }
    // The label of value `at`, or its number.
    std::string text(int at) const;
};

// A stack of support layers defined under [supports], by name: a list of
// layers, or the [[support]] list of a geometry file given by its path.
struct SupportStack {
    std::string name;
    std::vector<SupportLayerDescription> layers;
    int line = 0;
    std::string geometryFile;  // the file it was read from, or empty
};

// The largest grid a sweep may have. Every point keeps its record in memory
// (about 3 kB) and adds 2-7.5 kB to the progress file; every beam keeps its
// spectrum file (about 6 kB) and takes about 2 ms to compute. These caps keep a
// sweep below about 1 GB of progress file and 0.5 GB of memory, and its check
// below half a minute; they are checked before the axes are multiplied.
inline constexpr std::int64_t kMaxPoints = 100000;
inline constexpr std::int64_t kMaxBeams = 10000;
// How deep keys, tables and lists may nest (a sweep file needs 2: beam.kv = [...]).
inline constexpr int kMaxNesting = 8;

inline constexpr double kDefaultSurfaceLayerCm = 0.01;
inline constexpr std::int64_t kMinimumRoundHistories = 10000;
inline constexpr std::int64_t kDefaultRoundHistories = 1000000;

struct RunSettings {
    // The central region's estimate: next-event (the exact primary and the
    // next-event scatter) by default; track-length and analog for comparison.
    Estimator estimator = Estimator::nextEvent;
    // Either a fixed number of histories (one round) ...
    std::optional<std::int64_t> histories;
    // ... or rounds of roundHistories until the relative standard error of the
    // central surface total is at most targetRelativeSe, at most maxHistories.
    std::optional<double> targetRelativeSe;
    std::optional<std::int64_t> maxHistories;
    std::int64_t roundHistories = 0;
    int threads = 0;  // 0: all cores
    double surfaceLayerCm = kDefaultSurfaceLayerCm;
};

struct SweepFile {
    std::string name;
    // beam
    Axis kv, addedAlMm, addedCuMm, anodeAngleDeg, ripplePercent;
    // geometry; the field side is at the FID or, when fieldAtSurface, at the FSD
    Axis fidCm, fsdCm, fieldSideCm, incidenceDeg, couchCm;
    bool fieldAtSurface = false;
    // Layered geometries: geometry.support names stacks of [supports] ("none":
    // no support), [phantom] gives the phantom's axes. When either is given,
    // every point runs in a layered geometry (and couch_cm must stay 0).
    Axis support;                         // labels: "none" and the stacks' names
    Axis phantomMaterial;                 // labels: material names
    Axis phantomWidthCm, phantomThicknessCm;
    Axis doseTo;                          // labels: "medium", "water"
    std::vector<SupportStack> supportStacks;
    MaterialLibrary materials;            // the library, [materials] and the geometry files' own
    std::vector<std::pair<std::string, std::string>> geometryFiles;  // path and bytes of each file read
    bool layered = false;
    bool supportAxisGiven = false;
    RunSettings run;

    // The layers of support value `at` (none for "none").
    const std::vector<SupportLayerDescription>& stack(int at) const;
};

// Parses and checks the text of a sweep file; throws InputError naming
// `fileName`, the line, the key with its value, and the reason: for TOML syntax,
// an unknown or missing key, an empty axis, a value of the wrong type, out of
// range, or repeated within its axis. Geometry files named in [supports] are
// read from the sweep file's folder.
SweepFile parseSweepFile(std::string_view text, const std::string& fileName);

// The SHA-256 that identifies what a sweep reads: that of the sweep file's
// bytes, and with geometry files, of those bytes followed by each file's path
// and bytes.
std::string sweepInputSha256(std::string_view text, const SweepFile& file);

// "80", "0.3", "1e+07": the shortest text that reads back as the same double.
std::string numberText(double value);

// `text` with its control characters (C0, DEL and, as UTF-8, C1) written as
// escapes ("\x1b"), so that a file's text cannot steer the terminal it is
// shown on.
std::string printableText(std::string_view text);

}  // namespace velmora::sweep
