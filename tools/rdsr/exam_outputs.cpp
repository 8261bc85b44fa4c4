// events.csv and summary.json.
#include "tools/rdsr/exam_outputs.h"

#include <charconv>
#include <cmath>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/geometry/geometry_file.h"
#include "formats/meta_image.h"
#include "tools/rdsr/patient_support.h"

namespace velmora::rdsr {

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line end (RFC 4180).
std::string field(const std::string& text) {
    // Text with none of comma, quote, CR or LF passes unchanged. Otherwise each quote is doubled
    // and the whole field is wrapped in quotes: a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// An absent value gives an empty cell, and so does a non-finite one, through numberText.
std::string number(const std::optional<double>& value) { return value ? numberText(*value) : std::string(); }

// Each filter is named by its material, or by its type when no material is given. Its thickness is
// the maximum, falling back to the minimum, and a range is added when both are present and differ.
// Minimum 0.1 and maximum 0.3 for Cu give "Cu 0.3 mm (0.1-0.3 mm)". Filters are joined with "; ",
// and no filters give an empty text.
std::string filtersText(const IrradiationEvent& event) {
    std::string text;
    for (const FilterRecord& filter : event.filters) {
        std::string one = filter.material.empty() ? filter.type : filter.material;
        const auto mm = filter.maximumMm ? filter.maximumMm : filter.minimumMm;
        if (mm) one += " " + numberText(*mm) + " mm";
        if (filter.minimumMm && filter.maximumMm && *filter.minimumMm != *filter.maximumMm) {
            one += " (" + numberText(*filter.minimumMm) + "-" + numberText(*filter.maximumMm) + " mm)";
        }
        text += (text.empty() ? "" : "; ") + one;
    }
    return text;
}

std::string kvpValuesText(const IrradiationEvent& event) {
    // A single kVp, or none, leaves the cell empty. Three values give "3 values", not the values
    // themselves.
    if (event.kvpValues.size() < 2) return {};
    return std::to_string(event.kvpValues.size()) + " values";
}

}  // namespace

std::string mapQuantity(const DeviceSettings& settings) {
    // Only a support geometry that scores dose to a medium other than water names that medium.
    // Every other case, including no support geometry, reports dose to water.
    if (settings.supportGeometry && settings.supportGeometry->description.phantom.doseTo == DoseTo::medium &&
        settings.supportGeometry->description.phantom.material != "water") {
        return "absorbed dose to " + settings.supportGeometry->description.phantom.material + " in the skin layer";
    }
    return "absorbed dose to water in the skin layer";
}

std::string numberText(double value, int significantDigits) {
    // NaN and infinities give an empty text. Comparing with zero also catches -0, so it prints as
    // "0" and not "-0".
    if (!std::isfinite(value)) return {};
    if (value == 0) return "0";
    char buffer[64];
    // General format with the given significant digits: 0.0001234 at 3 digits gives "0.000123",
    // and 1234567 gives "1.23e+06". A failed conversion gives an empty text.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

ReportTotals reportTotals(const DoseReport& report, const std::vector<EventPlan>& plans) {
    ReportTotals totals;
    double used = 0;
    // Events are matched to plans by index. Missing dose or DAP counts as 0, and an event with no
    // plan at its index counts as not used.
    for (std::size_t e = 0; e < report.events.size(); ++e) {
        const IrradiationEvent& event = report.events[e];
        const double kerma = event.doseRpGy.value_or(0);
        totals.airKermaGy += kerma;
        totals.dapGyCm2 += event.dapGyCm2.value_or(0);
        if (e < plans.size() && plans[e].used) used += kerma;
    }
    // The share is the air kerma of the used events over the total, for example 1.5 of 2.0 Gy
    // gives 0.75. A report with no positive total gives 0 instead of dividing by zero.
    totals.usedShare = totals.airKermaGy > 0 ? used / totals.airKermaGy : 0;
    return totals;
}

std::string eventsCsv(const DoseReport& report, const std::vector<EventPlan>& plans, const ExamResult* result) {
    const char* header =
        "event,uid,started,type,plane,protocol,dose_rp_gy,dap_gy_cm2,kvp_kv,kvp_list,tube_current_ma,pulses,"
        "pulse_rate_per_s,exposure_time_s,duration_s,filters,primary_angle_deg,secondary_angle_deg,"
        "source_isocenter_cm,source_detector_cm,source_reference_cm,reference_point,field_area_cm2,"
        "field_height_cm,field_width_cm,table_longitudinal_cm,table_lateral_cm,table_height_cm,status,"
        "orientation,orientation_source,aluminium_mm,copper_mm,hvl_mm_al,incidence_deg,azimuth_deg,field_turn_deg,"
        "source_isocenter_used_cm,source_isocenter_source,source_detector_used_cm,source_detector_source,"
        "field_at_detector_cm,field_source,skin_below_isocenter_cm,height_source,reference_distance_cm,"
        "reference_source,fsd_skin_cm,fsd_engine_cm,air_kerma_at_fsd_gy,entry_head_cm,entry_left_cm,"
        "table_source,run,entrance_dose_gy,entrance_dose_se_gy,dose_at_peak_gy,share_of_peak\r\n";
    std::string csv = header;
    const double peak = result ? result->peak.doseGy : 0;
    for (std::size_t e = 0; e < report.events.size(); ++e) {
        const IrradiationEvent& ev = report.events[e];
        // This index needs at least as many plans as report events, in the same order.
        const EventPlan& plan = plans[e];
        // These 29 report cells end with the status and are written for every event, used or
        // skipped.
        std::vector<std::string> cells = {
            std::to_string(ev.number), ev.uid, ev.started, ev.type, ev.plane, ev.protocol,
            number(ev.doseRpGy), number(ev.dapGyCm2), number(ev.kvpKv), kvpValuesText(ev),
            number(ev.tubeCurrentMa), number(ev.pulses), number(ev.pulseRatePerS), number(ev.exposureTimeS),
            number(ev.durationS), filtersText(ev), number(ev.primaryAngleDeg), number(ev.secondaryAngleDeg),
            number(ev.sourceIsocenterCm), number(ev.sourceDetectorCm), number(ev.sourceReferenceCm),
            ev.referencePoint ? ev.referencePoint->text : std::string(), number(ev.fieldAreaCm2),
            number(ev.fieldHeightCm), number(ev.fieldWidthCm), number(ev.tableLongitudinalCm),
            number(ev.tableLateralCm), number(ev.tableHeightCm), plan.status};
        if (plan.used) {
            // Without a result, the outcome columns (HVL, run, doses, share) are left empty while
            // the plan's own values are still written. With a result, its events are taken to line
            // up with the report's.
            const EventOutcome* outcome = result ? &result->events[e] : nullptr;
            const std::vector<std::string> used = {
                orientationName(plan.orientation), plan.orientationSource, numberText(plan.beam.aluminiumMm),
                numberText(plan.beam.copperMm),
                outcome ? numberText(outcome->hvlMmAl, 4) : std::string(), numberText(plan.incidenceDeg, 4),
                numberText(plan.azimuthDeg, 4), numberText(plan.fieldTurnDeg, 4), numberText(plan.sourceIsocenterCm),
                plan.sourceIsocenterSource,
                numberText(plan.sourceDetectorCm), plan.sourceDetectorSource, numberText(plan.fieldAtDetectorCm, 4),
                plan.fieldSource, numberText(plan.skinBelowIsocenterCm, 4), plan.heightSource,
                numberText(plan.referenceDistanceCm, 4), plan.referenceSource, numberText(plan.fsdSkinCm, 4),
                numberText(plan.fsdEngineCm, 4), numberText(plan.airKermaAtFsdGy), numberText(plan.entry.headCm, 4),
                numberText(plan.entry.leftCm, 4), plan.tableSource,
                outcome ? std::to_string(outcome->run + 1) : std::string(),
                outcome ? numberText(outcome->entranceDoseGy, 5) : std::string(),
                outcome ? numberText(outcome->entranceDoseSeGy, 3) : std::string(),
                outcome ? numberText(outcome->doseAtPeakGy, 5) : std::string(),
                outcome && peak > 0 ? numberText(outcome->doseAtPeakGy / peak, 4) : std::string()};
            cells.insert(cells.end(), used.begin(), used.end());
        } else {
            // A skipped event gets 29 empty cells, as many as the used branch adds, so each row
            // has as many cells as the header has columns.
            cells.resize(cells.size() + 29);
        }
        for (std::size_t c = 0; c < cells.size(); ++c) csv += (c ? "," : "") + field(cells[c]);
        // Rows end in CRLF, like the header line, as RFC 4180 asks.
        csv += "\r\n";
    }
    return csv;
}

std::string summaryJson(const DoseReport& report, const std::vector<EventPlan>& plans, const DeviceSettings& settings,
                        const ExamResult& result, const std::vector<SensitivityCase>& sensitivity,
                        const ExamFacts& facts) {
    using nlohmann::ordered_json;
    const ReportTotals totals = reportTotals(report, plans);
    int used = 0;
    for (const EventPlan& plan : plans) used += plan.used;
    // With no used event there is no map, so the peak values are written as null rather than the
    // result's numbers.
    const bool mapped = used > 0;

    // ordered_json keeps the keys in the order they are set here, so the file always lists them in
    // this order.
    ordered_json j;
    j["peak_skin_dose_gy"] = mapped ? ordered_json(result.peak.doseGy) : ordered_json(nullptr);
    j["peak_skin_dose_se_gy"] = mapped ? ordered_json(result.peak.standardErrorGy) : ordered_json(nullptr);
    j["peak_position_cm"] = mapped ? ordered_json{{"head", result.peak.position.headCm},
                                                  {"left", result.peak.position.leftCm}}
                                   : ordered_json(nullptr);
    ordered_json areas = ordered_json::object();
    for (std::size_t t = 0; t < std::size(kAreaThresholdsGy); ++t) {
        // Each threshold's text, such as "2" for 2.0 Gy, becomes a key. A threshold without a
        // computed area gets 0.
        areas[numberText(kAreaThresholdsGy[t])] = t < result.areaAboveCm2.size() ? result.areaAboveCm2[t] : 0.0;
    }
    j["area_above_cm2"] = areas;
    j["total_air_kerma_gy"] = totals.airKermaGy;
    j["total_dap_gy_cm2"] = totals.dapGyCm2;
    j["events"] = plans.size();
    j["events_used"] = used;
    j["events_skipped"] = static_cast<int>(plans.size()) - used;
    j["engine_runs"] = result.runs.size();
    j["seconds"] = facts.seconds;

    // What the numbers mean and how they were made.
    j["peak_square_cm"] = result.peak.squareCm;
    j["peak_bin_gy"] = mapped ? ordered_json(result.peak.binDoseGy) : ordered_json(nullptr);
    ordered_json skipped = ordered_json::object();
    for (const auto& [reason, count] : skipReasons(plans)) skipped[reason] = count;
    j["events_skipped_by_reason"] = skipped;
    j["air_kerma_share_used"] = totals.usedShare;
    j["events_beyond_map"] = result.beyondMap;
    ordered_json accumulated = ordered_json::array();
    for (const PlaneTotals& plane : report.totals) {
        accumulated.push_back({{"plane", plane.plane},
                               {"air_kerma_gy", plane.doseRpGy ? ordered_json(*plane.doseRpGy) : ordered_json(nullptr)},
                               {"dap_gy_cm2", plane.dapGyCm2 ? ordered_json(*plane.dapGyCm2) : ordered_json(nullptr)}});
    }
    j["report_accumulated_totals"] = accumulated;
    j["report"] = {{"file", report.fileName},
                   {"manufacturer", report.manufacturer},
                   {"model", report.model.empty() ? report.observerModel : report.model},
                   {"study_date", report.studyDate},
                   {"reader_notes", report.readerNotes}};
    j["map"] = {{"quantity", mapQuantity(settings) + ", Gy"},
                {"layer_cm", settings.layerCm},
                {"frame", "patient-fixed, in the skin lying on the table top; head: toward the head, left: toward "
                          "the patient's left; origin: the isocentre's foot at the first used event"},
                {"bin_cm", result.grid.binCm},
                {"head_bins", result.grid.headBins},
                {"left_bins", result.grid.leftBins},
                {"head_min_cm", result.grid.headMinCm},
                {"left_min_cm", result.grid.leftMinCm}};
    j["engine"] = {{"estimator", "track-length"},
                   {"histories_per_run", settings.histories},
                   {"histories", result.histories},
                   {"threads", facts.threads},
                   {"support", supportDescription(settings)}};
    // An empty settings path means no file was read, so it is written as "built-in defaults".
    j["device_settings"] = {{"file", facts.settingsFile.empty() ? "built-in defaults" : facts.settingsFile},
                            {"name", settings.name}};
    if (!sensitivity.empty()) {
        ordered_json cases = ordered_json::array();
        for (const SensitivityCase& c : sensitivity) {
            cases.push_back({{"parameter", c.parameter},
                             {"change", c.change},
                             {"peak_skin_dose_gy", c.peakGy},
                             {"peak_skin_dose_se_gy", c.peakSeGy},
                             {"peak_position_cm", {{"head", c.position.headCm}, {"left", c.position.leftCm}}},
                             {"change_percent", result.peak.doseGy > 0
                                                    ? 100.0 * (c.peakGy / result.peak.doseGy - 1.0)
                                                    : 0.0},
                             {"dose_at_unmoved_peak_gy", c.doseAtBasePeakGy}});
        }
        j["sensitivity"] = cases;
    }
    j["program"] = facts.program;
    // The JSON is indented by two spaces and ends with a newline.
    return j.dump(2) + "\n";
}

std::string mapArchive(const DoseReport& report, const DeviceSettings& settings, const ExamResult& result) {
    const MapGrid& grid = result.grid;
    // Doses are narrowed to float for the float32 arrays of the archive.
    const std::vector<float> dose(result.dose.begin(), result.dose.end());
    const std::vector<float> error(result.standardError.begin(), result.standardError.end());
    std::vector<double> head(static_cast<std::size_t>(grid.headBins)), left(static_cast<std::size_t>(grid.leftBins));
    for (int i = 0; i < grid.headBins; ++i) head[static_cast<std::size_t>(i)] = grid.headCentreCm(i);
    for (int j = 0; j < grid.leftBins; ++j) left[static_cast<std::size_t>(j)] = grid.leftCentreCm(j);
    // The shape lists left bins first, so readers index the arrays as [left, head], as the meta
    // text says.
    const std::vector<std::size_t> shape = {static_cast<std::size_t>(grid.leftBins),
                                            static_cast<std::size_t>(grid.headBins)};
    nlohmann::ordered_json meta;
    meta["description"] = "cumulative skin dose of an exam: " + mapQuantity(settings);
    // Only the report's file name is kept, without its directory.
    meta["report"] = std::filesystem::path(report.fileName).filename().string();
    meta["dose_unit"] = "Gy";
    meta["length_unit"] = "cm";
    meta["layer_cm"] = settings.layerCm;
    meta["arrays"] = "dose_gy[left, head] and dose_se_gy[left, head] (one standard error from 64 batches); head_cm "
                     "and left_cm are the bins' centres";
    meta["frame"] = "patient-fixed, in the skin lying on the table top; head: toward the head, left: toward the "
                    "patient's left; origin: the isocentre's foot at the first used event";
    meta["bin_cm"] = grid.binCm;
    meta["peak_skin_dose_gy"] = result.peak.doseGy;
    meta["peak_skin_dose_se_gy"] = result.peak.standardErrorGy;
    meta["peak_square_cm"] = result.peak.squareCm;
    meta["peak_position_cm"] = {{"head", result.peak.position.headCm}, {"left", result.peak.position.leftCm}};
    const std::vector<NpyArray> arrays = {npyFloat32("dose_gy", shape, dose), npyFloat32("dose_se_gy", shape, error),
                                          npyFloat64("head_cm", {head.size()}, head),
                                          npyFloat64("left_cm", {left.size()}, left),
                                          npyString("meta", meta.dump(2))};
    return formatNpz(arrays);
}

void writeMapImages(const std::string& directory, const ExamResult& result) {
    const MapGrid& grid = result.grid;
    const std::vector<float> dose(result.dose.begin(), result.dose.end());
    const std::vector<float> error(result.standardError.begin(), result.standardError.end());
    MetaImage image;
    // The image lists head bins before left bins, the reverse of the archive's shape. Spacing and
    // offset are in mm, which is ten times the cm values. The offset is the centre of the first
    // bin, not its edge.
    image.size = {static_cast<std::size_t>(grid.headBins), static_cast<std::size_t>(grid.leftBins)};
    image.spacing = {10.0 * grid.binCm, 10.0 * grid.binCm};
    image.offset = {10.0 * grid.headCentreCm(0), 10.0 * grid.leftCentreCm(0)};
    image.values = dose;
    writeMetaImage((std::filesystem::path(directory) / kMapImageName).string(), image);
    // The same image is reused with only its values swapped, so both files share size, spacing and
    // offset.
    image.values = error;
    writeMetaImage((std::filesystem::path(directory) / kMapErrorImageName).string(), image);
}

}  // namespace velmora::rdsr
