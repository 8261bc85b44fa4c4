// Formatting the CSV tables.
#include "tools/sweep/outputs.h"

#include <charconv>
#include <cmath>

namespace velmora::sweep {

namespace {

constexpr int kFactorDecimals = 5;

// Uses std::to_chars, so the decimal separator is always "." whatever the locale; a value that
// does not fit the 64 characters gives an empty string (an empty field) in place of a truncated
// number.
std::string fixed(double value, int decimals) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// "-0.00000" reads as a sign where there is none.
std::string factorText(double value) {
    // Only the sign of an all-zero result is dropped: -0.000001 gives "-0.00000" and becomes
    // "0.00000", while -0.00001 keeps its "-0.00001" because a '1' is present.
    std::string text = fixed(value, kFactorDecimals);
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

// Appends two fields, value then standard error, each with its own leading comma, matching a name
// and name_se pair of the header.
void addEstimate(std::string& line, const Estimate& estimate) {
    line += "," + factorText(estimate.value) + "," + factorText(estimate.standardError);
}

void addOptional(std::string& line, const std::optional<Estimate>& estimate) {
    if (estimate) {
        addEstimate(line, *estimate);
    } else {
        // An undefined factor still takes its two columns, so the fields after it keep their
        // places.
        line += ",,";
    }
}

// Axis values as the sweep file gave them, derived lengths to 4 decimals.
std::string given(double value) { return decimalText(value, 6); }

}  // namespace

// Zeros are trimmed only when the text has a '.', so with zero decimals "10" stays "10"; 10.0 with
// 6 decimals goes "10.000000" to "10", and -0.00001 with 4 goes "-0.0000", "-0.", "-0" to "0". An
// empty result from fixed is returned as it is.
std::string decimalText(double value, int decimals) {
    std::string text = fixed(value, decimals);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

std::string sweepCsvHeader() {
    std::string header =
        "kvp_kv,filtration_added_mmal,filtration_added_mmcu,anode_angle_deg,ripple_percent,hvl_mmal,hvl_mmcu,"
        "fid_cm,fsd_cm,field_side_at_fid_cm,field_side_length_cm,incidence_angle_deg,couch_water_equivalent_cm,"
        "histories,time_s";
    // Each of these names gets a value and an _se column, in the order sweepCsv appends them: the
    // surface estimates, the layer estimates, then backscatter.
    for (const char* name : {"dose_surface_total", "dose_surface_primary", "dose_surface_scatter", "dose_layer_total",
                             "dose_layer_primary", "dose_layer_scatter", "backscatter"}) {
        header += std::string(",") + name + "," + name + "_se";
    }
    // The quotient has a single column, without a standard error.
    header += ",mu_en_quotient";
    for (const char* name : {"k_patient_support", "k_incidence", "dose_per_air_kerma"}) {
        header += std::string(",") + name + "," + name + "_se";
    }
    // The patient support and the phantom, last so that the columns before them keep their places.
    header += ",support,support_thickness_cm,phantom,phantom_width_cm,phantom_thickness_cm,dose_to";
    return header;
}

std::string sweepCsv(const std::vector<SweepRow>& rows) {
    std::string text = sweepCsvHeader() + "\n";
    for (const SweepRow& row : rows) {
        // row.point, row.beam and row.record are dereferenced without a check, so every row must
        // have all three set.
        const SweepPoint& p = *row.point;
        const xtubex::BeamSettings& beam = row.beam->settings;
        // The HVLs use fixed 3 and 4 decimals with trailing zeros kept; the axis values go through
        // given, which trims them.
        std::string line = given(beam.tubeVoltageKV) + "," + given(beam.aluminiumMm) + "," + given(beam.copperMm) +
                           "," + given(beam.anodeAngleDeg) + "," + given(beam.ripplePercent) + "," +
                           fixed(row.beam->quality.hvl1MmAl, 3) + "," + fixed(row.beam->quality.hvl1MmCu, 4) + "," +
                           given(p.fidCm) + "," + given(p.fsdCm) + "," + decimalText(p.fieldAtFidCm, 4) + "," +
                           decimalText(p.fieldAtSurfaceCm, 4) + "," + given(p.incidenceDeg) + "," +
                           given(p.couchCm) + "," + std::to_string(row.record->histories) + "," +
                           fixed(row.record->seconds, 1);
        for (const Estimate& e : row.surface) addEstimate(line, e);
        for (const Estimate& e : row.layer) addEstimate(line, e);
        addOptional(line, row.backscatter);
        line += "," + factorText(row.muEnQuotient);
        addOptional(line, row.kPatientSupport);
        addOptional(line, row.kIncidence);
        addEstimate(line, row.dosePerAirKerma);
        // Support and phantom names are written unquoted, so a comma in one would shift the
        // columns after it.
        line += "," + p.supportName + "," + decimalText(p.supportThicknessCm, 4) + "," + p.phantom.material + "," +
                given(p.phantom.widthCm) + "," + given(p.phantom.thicknessCm) + "," + doseToName(p.phantom.doseTo);
        text += line + "\n";
    }
    return text;
}

std::string mediumAndBackscatterCsv(const std::vector<SweepRow>& rows) {
    std::string text = std::string(kMediumAndBackscatterHeader) + "\n";
    for (const SweepRow& row : rows) {
        // Only rows that have a backscatter estimate appear in this table.
        if (!row.backscatter) continue;
        const xtubex::BeamSettings& beam = row.beam->settings;
        // The added aluminium goes into the filtration_inherent_mmal column of
        // kMediumAndBackscatterHeader.
        text += given(beam.tubeVoltageKV) + "," + given(beam.aluminiumMm) + "," + given(beam.copperMm) + "," +
                fixed(row.beam->quality.hvl1MmAl, 3) + "," + fixed(row.beam->h, 3) + "," +
                decimalText(row.point->fieldAtSurfaceCm, 4) + "," + fixed(row.backscatter->value, 4) + "," +
                fixed(row.muEnQuotient, 4) + "\n";
    }
    return text;
}

std::string tableAndPadCsv(const std::string& sweepName, const std::vector<SweepRow>& rows,
                           const SweepPlan* plan) {
    std::string text = std::string(kTableAndPadHeader) + "\n";
    for (const SweepRow& row : rows) {
        const SweepPoint& p = *row.point;
        // Rows are skipped when k_patient_support is undefined, or when there is neither a couch
        // nor a named support.
        if (!row.kPatientSupport || (p.couchCm == 0 && p.supportName == "none")) continue;
        const xtubex::BeamSettings& beam = row.beam->settings;
        // Semicolons: the comment is one CSV field and the mapping tools do not quote.
        std::string support = "couch " + given(p.couchCm) + " cm water-equivalent";
        // Without a plan, or for a point with no layered geometry, the comment names only the
        // couch's water-equivalent thickness.
        if (p.geometry >= 0 && plan) {
            const LayeredGeometry& layers = *plan->geometries[static_cast<std::size_t>(p.geometry)];
            std::string stack = layers.supportDescription();
            // Each ", " in the stack becomes " + " (for example "a, b" becomes "a + b"), so the
            // unquoted comment field contains no comma.
            for (std::size_t at; (at = stack.find(", ")) != std::string::npos;) stack.replace(at, 2, " + ");
            support = "support " + p.supportName + " (" + stack + "); phantom " + layers.phantomDescription() +
                      "; dose to " + doseToName(p.phantom.doseTo);
        }
        const std::string comment = support + "; incidence " + given(p.incidenceDeg) + " deg; field " +
                                    decimalText(p.fieldAtSurfaceCm, 4) + " cm at the skin (" +
                                    decimalText(p.fieldAtFidCm, 4) + " cm at FID " + given(p.fidCm) + " cm); FSD " +
                                    given(p.fsdCm) + " cm; velmora-sweep";
        // This table puts copper before aluminium, as kTableAndPadHeader does, while sweep.csv
        // puts aluminium first.
        text += given(beam.tubeVoltageKV) + "," + given(beam.copperMm) + "," + given(beam.aluminiumMm) + "," +
                sweepName + ",Single Plane," + fixed(row.kPatientSupport->value, 4) + "," + comment + "\n";
    }
    return text;
}

}  // namespace velmora::sweep
