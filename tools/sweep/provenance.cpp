// provenance.json with nlohmann::json.
#include "tools/sweep/provenance.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/build_info.h"
#include "tools/xtubex/embedded_tables.h"

namespace velmora::sweep {

// The identity is "velmora-sweep VERSION (COMMIT)", from the build info; the progress header keeps
// it as the program that began the sweep.
std::string programVersion() { return buildVersion(); }
std::string programCommit() { return buildCommit(); }
std::string programIdentity() { return "velmora-sweep " + programVersion() + " (" + programCommit() + ")"; }

// The i-th embedded engine table is paired with the i-th source text, and its name gets an
// "engine/" prefix. The tube spectrum table comes last.
std::vector<DataTable> dataTables() {
    std::vector<DataTable> tables;
    const char* engineSources[] = {
        "coherent, incoherent and photoelectric coefficients of liquid water from xraylib 4.0.0 (data/README.md)",
        "form factor and incoherent scattering function of H2O from xraylib 4.0.0 (Hubbell et al. 1975)",
        "mu_en/rho of dry air and water from NIST SRD 126 (Hubbell and Seltzer, NISTIR 5632), shaped between "
        "NIST's energies by a photoelectric + Klein-Nishina model; its air column is also X-TUBEX's",
    };
    int i = 0;
    for (const EngineTableFile& file : embeddedEngineTables()) {
        tables.push_back(DataTable{std::string("engine/") + file.name, file.bytes, engineSources[i++]});
    }
    tables.push_back(DataTable{"xtubex/tasmics_w_unfiltered_20-150kV.csv", xtubex::embeddedTasmicsCsv(),
                               "TASMICS, Hernandez and Boone, Med. Phys. 41 (2014) 042101"});
    return tables;
}

// One line "name sha256\n" per table, in the order of dataTables(), then the hash of all the
// lines. A change in any table's bytes, name or place gives another fingerprint, and with it
// another sweep id.
std::string dataFingerprint() {
    std::string lines;
    for (const DataTable& table : dataTables()) lines += table.name + " " + sha256Hex(table.bytes) + "\n";
    return sha256Hex(lines);
}

// gmtime_r fills a caller-owned struct instead of shared static storage. The ISO 8601 text with a
// trailing Z is 20 characters, well within the 32-byte buffer.
std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The host name is cut at 255 bytes and stays terminated, because the buffer is zeroed and the
// call is given one byte less. The processor text comes from the first "model name" line of
// /proc/cpuinfo and stays empty when there is none. hardware_concurrency() gives 0 when the count
// is unknown.
RunFacts machineFacts() {
    RunFacts facts;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) facts.host = host;
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) facts.processor = line.substr(line.find_first_not_of(' ', colon + 1));
            break;
        }
    }
    facts.logicalCores = std::thread::hardware_concurrency();
    return facts;
}

// The sweep file's text is embedded with its hash, and any geometry files likewise, so the JSON
// alone shows what was run.
std::string provenanceJson(const SweepPlan& plan, const std::vector<PointRecord>& records, const RunFacts& facts) {
    using nlohmann::ordered_json;
    const RunSettings& run = plan.file.run;
    ordered_json json;
    json["program"] = {{"name", "velmora-sweep"}, {"version", programVersion()}, {"commit", programCommit()}};
    json["sweep_file"] = {{"path", plan.fileName}, {"sha256", sha256Hex(plan.text)}, {"text", plan.text}};
    if (!plan.file.geometryFiles.empty()) {
        ordered_json files = ordered_json::array();
        for (const auto& [path, bytes] : plan.file.geometryFiles) {
            files.push_back({{"path", path}, {"sha256", sha256Hex(bytes)}, {"text", bytes}});
        }
        json["geometry_files"] = files;
    }
    // For each support label i, the description comes from the first point on support i that has a
    // geometry. It stays "none" when no point has one.
    if (plan.file.layered) {
        // Every support stack and phantom the points ran in, as the engine held them.
        ordered_json supports = ordered_json::array();
        for (std::size_t i = 0; i < plan.file.support.size(); ++i) {
            std::string layers = "none";
            for (const SweepPoint& point : plan.points) {
                if (point.at[kSupport] == static_cast<int>(i) && point.geometry >= 0) {
                    layers = plan.geometries[static_cast<std::size_t>(point.geometry)]->supportDescription();
                    break;
                }
            }
            supports.push_back({{"name", plan.file.support.labels[i]}, {"layers", layers}});
        }
        // Each distinct phantom description is listed once, in the order of first appearance.
        std::vector<std::string> phantoms;
        for (const auto& geometry : plan.geometries) {
            const std::string phantom = geometry->phantomDescription();
            if (std::find(phantoms.begin(), phantoms.end(), phantom) == phantoms.end()) phantoms.push_back(phantom);
        }
        std::vector<std::string> doseTo(plan.file.doseTo.labels.begin(), plan.file.doseTo.labels.end());
        json["layered_geometry"] = {
            {"supports", supports},
            {"phantoms", phantoms},
            {"dose_to", doseTo},
            {"convention",
             "z = 0 at the outer face of the first support layer; the phantom's surface at the supports' total "
             "thickness T; the engine's FSD is fsd_cm - T / cos(angle), doses are per Gy of air kerma at the skin; "
             "k_patient_support is the dose with the support over the dose of the same point with geometry.support "
             "= \"none\", both on the same random streams"},
            {"material_tables", "xraylib 4.0.0 elemental cross sections by mass fraction on the grids of Water.mix "
                                "and Water.xfs; water is the engine's own"}};
    }
    ordered_json tables = ordered_json::array();
    for (const DataTable& table : dataTables()) {
        tables.push_back({{"file", table.name}, {"sha256", sha256Hex(table.bytes)}, {"source", table.source}});
    }
    json["data_tables"] = tables;

    // Only the layer thicknesses are used here: element 0 is the surface scoring and element 1 the
    // engine's layer.
    const std::array<Scoring, 2> scorings = pointScorings(run, centralRegion(196).firstXBin);
    json["estimator"] = estimatorName(run.estimator);
    // The method text and the primary's quadrature bound appear only for the next-event estimate.
    if (run.estimator == Estimator::nextEvent) {
        json["estimate"] =
            "primary: computed exactly along the rays of the beam model (no statistical error; its quadrature bound "
            "below); first scatterings of primary photons within 4 cm of the region integrated from their known "
            "density; every other scattering of the histories scored by the next-event estimate of its next flight "
            "into the region";
        json["primary_quadrature_bound"] = facts.primaryQuadratureBound;
    }
    json["scorings"] = ordered_json::array({
        {{"name", "surface"}, {"columns", "dose_surface_*"}, {"layer_cm", scorings[0].layerThicknessCm}},
        {{"name", "layer"}, {"columns", "dose_layer_*"}, {"layer_cm", scorings[1].layerThicknessCm}},
    });
    json["region"] =
        "mean over 1 x 1 cm (10 x 5 bins of 0.1 cm, |y| < 0.5 cm) about the central ray's entry into the phantom";
    json["normalisation"] =
        "dose to water per Gy of primary air kerma free in air at the skin: fsd_cm along the central ray, "
        "without couch or phantom; the engine runs at FSD = fsd_cm - couch_cm / cos(angle) and its doses are "
        "scaled by (fsd_cm / engine FSD)^2";
    json["random_streams"] =
        "round r (0, 1, 2, ...) of every point runs round_histories histories with the engine's multi-core "
        "streams: batch b (0-63) of energy bin k draws from SplitMix64 seeded with "
        "mix((k << 32 | r << 8 | b) XOR 0x5851f42d4c957f2d), mix the SplitMix64 finaliser (ChunkGenerator(k, b, r)); "
        "round 0 is what velmc --threads runs. "
        "Batch grids of the rounds are added batch by batch; standard errors come from the spread of the 64 "
        "batches; the same streams serve every point, and ratios between points use the paired covariance.";
    ordered_json stopping;
    // Without a fixed history count, the target and the history cap are dereferenced, so both must
    // be set whenever histories is empty.
    if (run.histories) {
        stopping = {{"rule", "fixed"}, {"histories", *run.histories}};
    } else {
        stopping = {{"rule", "rounds until the relative standard error of dose_surface_total is at most the target"},
                    {"target_relative_se", *run.targetRelativeSe},
                    {"round_histories", run.roundHistories},
                    {"max_histories", *run.maxHistories}};
    }
    json["stopping"] = stopping;

    ordered_json points = ordered_json::array();
    std::int64_t totalHistories = 0;
    double pointSeconds = 0;
    // Relative standard error of the surface total, for example an SE of 0.01 over a total of 2.0
    // gives 0.005. It is 0 when the total is not positive, which avoids a division by zero.
    for (const PointRecord& record : records) {
        const double total = record.surface.value(0);
        points.push_back({{"point", record.index + 1},
                          {"histories", record.histories},
                          {"rounds", record.rounds},
                          {"relative_se_surface_total", total > 0 ? record.surface.standardError(0) / total : 0.0},
                          {"seconds", record.seconds}});
        // Summed over the records passed in, which include points resumed from the progress file.
        totalHistories += record.histories;
        pointSeconds += record.seconds;
    }
    json["points"] = points;
    json["histories_total"] = totalHistories;
    json["point_seconds_total"] = pointSeconds;
    json["run"] = {{"sweep_started_utc", facts.sweepStartedUtc},
                   {"progress_file_begun_by", facts.progressWrittenBy},
                   {"started_utc", facts.startedUtc},
                   {"finished_utc", facts.finishedUtc},
                   {"wall_seconds", facts.wallSeconds},
                   {"threads", facts.threads},
                   {"processes", facts.processes},
                   {"points_resumed", facts.pointsResumed}};
    json["machine"] = {{"host", facts.host}, {"processor", facts.processor}, {"logical_cores", facts.logicalCores}};
    // Indented by two spaces and ended with a line feed.
    return json.dump(2) + "\n";
}

}  // namespace velmora::sweep
