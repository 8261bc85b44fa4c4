// The tables a sweep writes: sweep.csv with every point, and two files in the
// schema of the correction tables that skin-dose mapping tools ship.
#pragma once

#include <string>
#include <vector>

#include "tools/sweep/factors.h"

namespace velmora::sweep {

inline constexpr const char* kSweepCsvName = "sweep.csv";
inline constexpr const char* kMediumAndBackscatterName = "correction_medium_and_backscatter.csv";
inline constexpr const char* kTableAndPadName = "correction_table_and_pad_attenuation.csv";
inline constexpr const char* kProvenanceName = "provenance.json";
inline constexpr const char* kPlotName = "sweep.png";

// All three are ASCII with LF line ends (as PySkinDose's table_data/ files),
// "." as decimal separator whatever the locale, and an empty field where a
// factor is not defined.

// The header lines, without line end.
std::string sweepCsvHeader();
inline constexpr const char* kMediumAndBackscatterHeader =
    "kvp_kv,filtration_inherent_mmal,filtration_added_mmcu,hvl_mmal,h,field_side_length_cm,backscatter,"
    "mu_en_quotient";
inline constexpr const char* kTableAndPadHeader =
    "kvp_kv,filtration_added_mmcu,filtration_added_mmal,device_model,acquisition_plane,k_patient_support,comment";

// One row per point, in the sweep's order.
std::string sweepCsv(const std::vector<SweepRow>& rows);
// One row per point at normal incidence without couch (where backscatter is
// defined); the added Al goes to filtration_inherent_mmal, h = HVL1 / HVL2.
std::string mediumAndBackscatterCsv(const std::vector<SweepRow>& rows);
// One row per point with a couch or support stack (where k_patient_support is
// defined); device_model is the sweep's name, acquisition_plane "Single
// Plane", and the comment names the couch (or the support stack with its
// layers, the phantom and what the dose is to), the angle and the field.
std::string tableAndPadCsv(const std::string& sweepName, const std::vector<SweepRow>& rows,
                           const SweepPlan* plan = nullptr);

// `value` rounded to at most `decimals` decimals, trailing zeros dropped ("10", "8.333").
std::string decimalText(double value, int decimals);

}  // namespace velmora::sweep
