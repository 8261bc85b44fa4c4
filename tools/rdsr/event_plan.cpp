// Statuses, fallbacks and the geometry of every event.
#include "tools/rdsr/event_plan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <regex>

#include "tools/xtubex/attenuation.h"
#include "tools/xtubex/beam_input.h"

namespace velmora::rdsr {

namespace {

// Degrees to radians with the library's M_PI; only incidenceByCalculatorRule uses kCalculatorPi
// instead.
constexpr double kRadians = M_PI / 180.0;
// The calculator's constant, as its rule prescribes.
constexpr double kCalculatorPi = 3.14159;
// Angles that differ by less than this count as equal (a rotational run's end
// angle, a table that is not tilted).
constexpr double kAngleToleranceDeg = 1.0;

// Formats into a fixed 160-character buffer; snprintf cuts longer output short rather than
// overflowing.
std::string format(const char* pattern, double a) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}
std::string format(const char* pattern, double a, double b) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Each char is cast to unsigned char before std::tolower, which is undefined for negative values
// other than EOF.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool supine(PatientOrientation o) {
    return o == PatientOrientation::headFirstSupine || o == PatientOrientation::feetFirstSupine;
}
bool headFirst(PatientOrientation o) {
    return o == PatientOrientation::headFirstSupine || o == PatientOrientation::headFirstProne;
}

// Orientation from the report where it says it, the rest from the settings.
std::pair<PatientOrientation, std::string> orientationOf(const IrradiationEvent& event,
                                                         const DeviceSettings& settings) {
    // Starts from the settings and lets each half of the report's orientation override
    // independently. For example, a relationship of "HeadFirst" with an empty modifier gives head
    // first, takes supine or prone from the settings, and records "report (headfirst), setting for
    // the rest".
    bool head = headFirst(settings.orientation), up = supine(settings.orientation);
    std::string source;
    const std::string relation = lower(event.patientTableRelationship);
    const std::string modifier = lower(event.patientOrientationModifier);
    const bool relationKnown = relation == "headfirst" || relation == "feetfirst";
    const bool modifierKnown = modifier == "supine" || modifier == "prone";
    if (relationKnown) head = relation == "headfirst";
    if (modifierKnown) up = modifier == "supine";
    if (relationKnown && modifierKnown) {
        source = "report";
    } else if (relationKnown || modifierKnown) {
        source = std::string("report (") + (relationKnown ? relation : modifier) + "), setting for the rest";
    } else {
        source = "setting";
    }
    const PatientOrientation o = head ? (up ? PatientOrientation::headFirstSupine : PatientOrientation::headFirstProne)
                                      : (up ? PatientOrientation::feetFirstSupine : PatientOrientation::feetFirstProne);
    return {o, source};
}

// The filters of the report on top of the tube's inherent filtration; a reason
// when one cannot be modelled.
std::optional<std::string> addFilters(const IrradiationEvent& event, EventBeam& beam) {
    // Aluminium and copper add up without limit. Of the other materials, only those xtubex lists
    // can be used, and only one of them per beam; an unknown material, or a second extra material,
    // ends the loop with a reason.
    const std::vector<std::string> extras = xtubex::extraFilterLabels();
    for (const FilterRecord& filter : event.filters) {
        // The maximum thickness is preferred over the minimum. A filter with neither of them above
        // 0 gets 0 and is passed over, like one of type "No filter".
        double mm = 0;
        if (filter.maximumMm && *filter.maximumMm > 0) {
            mm = *filter.maximumMm;
        } else if (filter.minimumMm && *filter.minimumMm > 0) {
            mm = *filter.minimumMm;
        }
        if (filter.type == "No filter" || mm <= 0) continue;
        if (filter.material == "Al") {
            beam.aluminiumMm += mm;
        } else if (filter.material == "Cu") {
            beam.copperMm += mm;
        } else if (std::find(extras.begin(), extras.end(), filter.material) != extras.end() &&
                   (beam.extraFilter.empty() || beam.extraFilter == filter.material)) {
            beam.extraFilter = filter.material;
            beam.extraFilterMm += mm;
        } else {
            return "filter not modelled (" + filter.material + ", " + format("%g mm)", mm);
        }
    }
    return std::nullopt;
}

struct Distance {
    double cm = 0;
    std::string source;
};

// Focus to the reference point: the report's own distance, or its definition
// of the point (coded or in words), or the setting's distance from the isocentre.
Distance referenceDistance(const IrradiationEvent& event, double sid, double sdd, const DeviceSettings& settings) {
    // The sources are tried in order: the report's own distance, then its coded reference point,
    // then the point described in words, then the setting. `sid` and `sdd` are the
    // focus-to-isocentre and focus-to-detector distances chosen by planEvent.
    if (event.sourceReferenceCm && *event.sourceReferenceCm > 0) return {*event.sourceReferenceCm, "report"};
    if (event.referencePoint) {
        const ReferencePoint& rp = *event.referencePoint;
        if (rp.code == "113860") return {sid - 15.0, "15 cm from the isocentre toward the focus (coded)"};
        if (rp.code == "113861") return {sdd - 30.0, "30 cm in front of the image input surface (coded)"};
        const std::string text = lower(rp.text);
        std::smatch match;
        // Converts the matched number to cm, with mm scaled by 0.1. For example, "150 mm below the
        // isocenter" with sid 100 gives 100 - 15 = 85 cm.
        const auto cm = [&] { return std::stod(match[1].str()) * (match[2].str() == "mm" ? 0.1 : 1.0); };
        // The patterns run on the lowered text and accept both spellings of isocentre; the three
        // forms measure from the isocentre, from the focus or from the image input surface.
        static const std::regex towardSource(
            R"(([0-9]+(?:\.[0-9]+)?)\s*(mm|cm)\s+(?:below|from)\s+(?:the\s+)?(?:beam\s*)?isocent(?:er|re))");
        static const std::regex fromFocus(
            R"(([0-9]+(?:\.[0-9]+)?)\s*(mm|cm)\s+from\s+(?:the\s+)?(?:tube\s+)?focus)");
        static const std::regex inFront(
            R"(([0-9]+(?:\.[0-9]+)?)\s*(mm|cm)\s+in\s+front\s+of\s+(?:the\s+)?image\s+input)");
        if (std::regex_search(text, match, towardSource)) return {sid - cm(), "\"" + rp.text + "\""};
        if (std::regex_search(text, match, fromFocus)) return {cm(), "\"" + rp.text + "\""};
        if (std::regex_search(text, match, inFront)) return {sdd - cm(), "\"" + rp.text + "\""};
    }
    return {sid - settings.referencePointFromIsocenterCm,
            format("setting (%g cm from the isocentre toward the focus)", settings.referencePointFromIsocenterCm)};
}

// The table top's depth below the isocentre by the settings' convention.
Distance tableTopDepth(const IrradiationEvent& event, const DoseReport& report, const DeviceSettings& settings) {
    HeightConvention convention = settings.heightConvention;
    // With "auto", the manufacturer string is searched case-insensitively; a maker that is neither
    // of the two named falls back to the fixed depth from the settings.
    if (convention == HeightConvention::automatic) {
        const std::string maker = lower(report.manufacturer);
        convention = maker.find("siemens") != std::string::npos   ? HeightConvention::belowIsocenter
                     : maker.find("philips") != std::string::npos ? HeightConvention::aboveFloor
                                                                   : HeightConvention::fixed;
    }
    const Distance fixed{settings.topBelowIsocenterCm,
                         format("setting (table top %g cm below the isocentre)", settings.topBelowIsocenterCm)};
    if (convention == HeightConvention::fixed) return fixed;
    // A convention that needs the report's table height falls back to the fixed depth when the
    // event has none, and says so in the source.
    if (!event.tableHeightCm) {
        Distance d = fixed;
        d.source += ": no table height in the event";
        return d;
    }
    if (convention == HeightConvention::belowIsocenter) {
        return {*event.tableHeightCm + settings.heightOffsetCm, "report, table height below the isocentre"};
    }
    // Above-floor values are turned around by the isocentre's height above the floor. For example,
    // with the default 106.5 cm and a table height of 90 cm, the table top lies 16.5 cm below the
    // isocentre, before the offset is added.
    const bool fromReport = report.isocenterHeightCm.has_value();
    const double isocenter = fromReport ? *report.isocenterHeightCm : settings.isocenterHeightCm;
    return {isocenter - *event.tableHeightCm + settings.heightOffsetCm,
            format("report, table height above the floor; isocentre %g cm above the floor ", isocenter) +
                (fromReport ? "(report)" : "(setting)")};
}

struct Field {
    double sideCm = 0;
    std::string source;
};

// The square field at the detector from the first source the event carries
// that agrees with its DAP. DAP is the air kerma integrated over the field in
// any plane across the beam, so DAP / Dose (RP) is the field's area at the
// reference point; a source whose area differs from it by more than a factor
// of two does not describe this beam (a height and width at another plane, a
// shutter position in other units) and is passed over, with a note.
std::optional<Field> fieldAtDetector(const IrradiationEvent& event, double sdd, const Distance& reference,
                                     const DeviceSettings& settings) {
    const double minimum = settings.minimumFieldCm;
    std::optional<double> dapSide;
    // DAP / Dose (RP) is the field's area at the reference point; its square root, scaled by sdd /
    // reference, gives the side at the detector. For example, 10 Gy cm2 / 0.1 Gy gives 100 cm2, a
    // 10 cm side, and at sdd 120 with the reference at 85 this becomes about 14.1 cm.
    if (event.dapGyCm2 && event.doseRpGy && *event.dapGyCm2 > 0 && *event.doseRpGy > 0 && reference.cm > 0) {
        dapSide = std::sqrt(*event.dapGyCm2 / *event.doseRpGy) * sdd / reference.cm;
    }
    std::string ignored;
    const auto accept = [&](double width, double height, const std::string& what) -> std::optional<Field> {
        // Written as !(x >= minimum) so that NaN is rejected too; a side of 0 or less is dropped
        // without a note.
        if (!(width >= minimum) || !(height >= minimum)) {
            // A side of 0 or less is no field at all; a small positive one is noted.
            if (width > 0 && height > 0) ignored += "; " + what + " ignored: below " + format("%g cm", minimum);
            return std::nullopt;
        }
        // The geometric mean gives a square with the same area as the rectangle.
        const double side = std::sqrt(width * height);
        if (dapSide) {
            // Compares areas, not sides, so a side within about 1.41 times the DAP side passes.
            const double ratio = side * side / (*dapSide * *dapSide);
            if (ratio > 2.0 || ratio < 0.5) {
                ignored += "; " + what + format(" ignored: %.2g times the area of DAP / Dose (RP)", ratio);
                return std::nullopt;
            }
        }
        return Field{side, what};
    };
    // Appends the reasons for every source passed over before the accepted one; substr(2) drops
    // the leading "; ".
    const auto noted = [&](std::optional<Field> field) {
        if (field && !ignored.empty()) field->source += " (" + ignored.substr(2) + ")";
        return field;
    };
    if (event.fieldHeightCm && event.fieldWidthCm && (*event.fieldHeightCm != 0 || *event.fieldWidthCm != 0)) {
        if (auto f = accept(*event.fieldWidthCm, *event.fieldHeightCm,
                            format("collimated field %g x %g cm", *event.fieldWidthCm, *event.fieldHeightCm))) {
            return noted(f);
        }
    }
    if (event.fieldAreaCm2 && *event.fieldAreaCm2 != 0) {
        // A negative area is clamped to 0, so accept() drops it without a note.
        const double side = std::sqrt(std::max(0.0, *event.fieldAreaCm2));
        if (auto f = accept(side, side, format("collimated field area %g cm2", *event.fieldAreaCm2))) return noted(f);
    }
    const bool detector = event.detectorFieldXCm && event.detectorFieldYCm && *event.detectorFieldXCm > 0 &&
                          *event.detectorFieldYCm > 0;
    if (event.shutters) {
        const Shutters& s = *event.shutters;
        // The shutter positions on both sides are summed in each direction and capped by the
        // detector field when that is known.
        double across = s.leftCm + s.rightCm, along = s.topCm + s.bottomCm;
        if (detector) {
            across = std::min(across, *event.detectorFieldXCm);
            along = std::min(along, *event.detectorFieldYCm);
        }
        if (auto f = accept(across, along, format("shutters %g x %g cm", across, along))) return noted(f);
    }
    if (detector) {
        if (auto f = accept(*event.detectorFieldXCm, *event.detectorFieldYCm,
                            format("detector field size %g x %g cm", *event.detectorFieldXCm,
                                   *event.detectorFieldYCm))) {
            return noted(f);
        }
    }
    if (event.detectorDiagonalCm) {
        // The side of a square is its diagonal divided by sqrt(2).
        const double side = *event.detectorDiagonalCm / std::sqrt(2.0);
        if (auto f = accept(side, side, format("detector format %g cm diagonal", *event.detectorDiagonalCm))) {
            return noted(f);
        }
    }
    // The DAP estimate is used only when it reaches the minimum field; the setting is the last
    // resort and is not compared with the DAP.
    if (dapSide && *dapSide >= minimum) return noted(Field{*dapSide, "DAP / Dose (RP) at the reference point"});
    if (settings.fieldAtDetectorCm) return noted(Field{*settings.fieldAtDetectorCm, "setting"});
    return std::nullopt;
}

// Rounds to a tenth of a degree before printing.
std::string angleText(double degrees) { return format("%g deg", std::round(degrees * 10) / 10); }

// The plan of one event, with the isocentre's foot in table coordinates.
EventPlan planEvent(const IrradiationEvent& event, const DoseReport& report, const DeviceSettings& settings) {
    EventPlan plan;
    plan.number = event.number;
    // Returns a copy of the plan, with whatever fields were filled in before the reason was found.
    const auto skip = [&](const std::string& reason) {
        plan.used = false;
        plan.status = "skipped: " + reason;
        return plan;
    };

    // Dose and beam.
    if (!event.doseRpGy) return skip("no dose (RP)");
    // The negated comparison also skips a negative or NaN dose.
    if (!(*event.doseRpGy > 0)) return skip("dose 0");
    if (!event.kvpKv || !(*event.kvpKv > 0)) return skip("no kVp");
    plan.beam.kvpKv = *event.kvpKv;
    plan.beam.aluminiumMm = settings.inherentFiltrationMmAl;
    plan.beam.anodeAngleDeg = settings.anodeAngleDeg;
    // The report's filters are added on top of the inherent aluminium already set on the beam.
    if (const auto reason = addFilters(event, plan.beam)) return skip(*reason);
    {
        // The spectrum model's own validity check decides whether the beam can be modelled; any
        // exception it throws becomes a skip with its message.
        xtubex::BeamSettings beam;
        beam.tubeVoltageKV = plan.beam.kvpKv;
        beam.anodeAngleDeg = plan.beam.anodeAngleDeg;
        beam.aluminiumMm = plan.beam.aluminiumMm;
        beam.copperMm = plan.beam.copperMm;
        beam.extraFilter = plan.beam.extraFilter;
        beam.extraFilterMm = plan.beam.extraFilterMm;
        try {
            xtubex::requireValidSettings(beam);
        } catch (const std::exception& error) {
            return skip(std::string("beam outside the spectrum model (") + error.what() + ")");
        }
    }

    // Angles and projection.
    if (!event.primaryAngleDeg || !event.secondaryAngleDeg) {
        if (event.anglesWithoutValue) return skip("no angles (value unknown)");
        if (event.columnAngulationDeg) return skip("no angles (column angulation only)");
        return skip("no angles");
    }
    const double primary = *event.primaryAngleDeg, secondary = *event.secondaryAngleDeg;
    // A change of more than 1 degree between the start and end angles marks a rotational run, even
    // when the event type does not say so.
    const bool arc = (event.primaryEndAngleDeg && std::fabs(*event.primaryEndAngleDeg - primary) > kAngleToleranceDeg) ||
                     (event.secondaryEndAngleDeg &&
                      std::fabs(*event.secondaryEndAngleDeg - secondary) > kAngleToleranceDeg);
    if (event.type == "Rotational Acquisition" || arc) {
        return skip("rotational acquisition (" + angleText(primary) + " to " +
                    angleText(event.primaryEndAngleDeg.value_or(primary)) + ")");
    }
    for (const auto& angle : {event.tableHeadTiltDeg, event.tableHorizontalRotationDeg, event.tableCradleTiltDeg}) {
        if (angle && std::fabs(*angle) > kAngleToleranceDeg) return skip("table tilted or turned");
    }
    const auto [orientation, orientationSource] = orientationOf(event, settings);
    plan.orientation = orientation;
    plan.orientationSource = orientationSource;
    // orientationOf ignores modifiers other than supine and prone; this test skips such events,
    // compared case-insensitively.
    if (!lower(event.patientOrientationModifier).empty() && lower(event.patientOrientationModifier) != "supine" &&
        lower(event.patientOrientationModifier) != "prone") {
        return skip("patient lying on the side (" + event.patientOrientationModifier + ")");
    }
    // A beam that reaches the skin on the table more steeply than the flat
    // phantom's limit is taken; one nearer the horizontal is lateral, one
    // pointing down from above the table is over-table.
    const BeamDirection direction = beamDirection(primary, secondary);
    const double upward = upwardComponent(direction, orientation);
    const double limit = std::cos(settings.maxIncidenceDeg * kRadians);
    if (upward <= -limit || (upward <= 0 && limit <= 0)) {
        return skip("over-table projection (" + angleText(primary) + " / " + angleText(secondary) + ")");
    }
    // The incidence comes from the calculator's rule, and its sign is dropped.
    plan.incidenceDeg = std::fabs(incidenceByCalculatorRule(primary, secondary));
    plan.azimuthDeg = azimuthDeg(direction);
    plan.fieldTurnDeg = fieldTurnDeg(primary, secondary, orientation);
    // What is left between the over-table and accepted cases is called lateral: an upward
    // component of 0 or less, or an incidence beyond the limit. The message reports the angle from
    // the true direction, not the calculator's.
    if (upward <= 0 || plan.incidenceDeg > settings.maxIncidenceDeg) {
        return skip("lateral projection (incidence " + angleText(std::acos(std::clamp(upward, -1.0, 1.0)) / kRadians) +
                    ", beyond " + angleText(settings.maxIncidenceDeg) + " of the flat phantom)");
    }

    // Distances.
    if (event.sourceIsocenterCm && *event.sourceIsocenterCm > 0) {
        plan.sourceIsocenterCm = *event.sourceIsocenterCm, plan.sourceIsocenterSource = "report";
    } else if (event.sourceReferenceCm && *event.sourceReferenceCm > 0 && event.referencePoint &&
               event.referencePoint->code == "113860") {
        // Adds back the 15 cm by which the coded reference point lies in front of the isocentre.
        plan.sourceIsocenterCm = *event.sourceReferenceCm + 15.0;
        plan.sourceIsocenterSource = "reference point distance + 15 cm";
    } else if (settings.sourceIsocenterCm) {
        plan.sourceIsocenterCm = *settings.sourceIsocenterCm, plan.sourceIsocenterSource = "setting";
    } else {
        return skip("no source-to-isocentre distance");
    }
    if (event.sourceDetectorCm && *event.sourceDetectorCm > 0) {
        plan.sourceDetectorCm = *event.sourceDetectorCm, plan.sourceDetectorSource = "report";
    } else if (event.finalSourceDetectorCm && *event.finalSourceDetectorCm > 0) {
        plan.sourceDetectorCm = *event.finalSourceDetectorCm;
        plan.sourceDetectorSource = "report (private final source-to-detector distance)";
    } else if (settings.sourceDetectorCm) {
        plan.sourceDetectorCm = *settings.sourceDetectorCm, plan.sourceDetectorSource = "setting";
    } else {
        return skip("no source-to-detector distance");
    }
    const Distance reference = referenceDistance(event, plan.sourceIsocenterCm, plan.sourceDetectorCm, settings);
    plan.referenceDistanceCm = reference.cm;
    plan.referenceSource = reference.source;
    if (!(reference.cm > 0)) return skip("reference point not in front of the focus");

    const auto field = fieldAtDetector(event, plan.sourceDetectorCm, reference, settings);
    if (!field) return skip("no field (no collimated field, shutters, detector format or DAP)");
    plan.fieldAtDetectorCm = field->sideCm;
    plan.fieldSource = field->source;

    const Distance top = tableTopDepth(event, report, settings);
    // The skin lies above the table top by the thickness of the mattress, if there is one.
    plan.skinBelowIsocenterCm = top.cm - settings.mattressCm;
    plan.heightSource = top.source;
    if (settings.mattressCm > 0) plan.heightSource += format(", minus a %g cm mattress", settings.mattressCm);
    if (!(plan.skinBelowIsocenterCm > 0)) return skip("skin at or above the isocentre (" + top.source + ")");

    const double cosine = std::cos(plan.incidenceDeg * kRadians);
    // The focus-to-skin distance is measured along the central ray, whose slanted path through the
    // depth is longer by 1/cos. For example, SID 100 with the skin 16.5 cm below the isocentre at
    // 0 degrees gives 83.5 cm, and a 1 cm support gives an engine FSD of 82.5 cm.
    plan.fsdSkinCm = plan.sourceIsocenterCm - plan.skinBelowIsocenterCm / cosine;
    plan.fsdEngineCm = plan.fsdSkinCm - settings.supportWaterEquivalentCm / cosine;
    if (!(plan.fsdEngineCm > 5.0)) return skip(format("focus within 5 cm of the support (FSD %.1f cm)", plan.fsdEngineCm));
    // The field's edge is steeper than the central ray by the half-angle of the field as seen from
    // the focus.
    const double edge = plan.incidenceDeg + std::atan(plan.fieldAtDetectorCm / (2 * plan.sourceDetectorCm)) / kRadians;
    if (!(edge < 89.0)) return skip("beam edge at 89 deg or more to the skin");

    // Inverse square from the reference point to the engine's FSD. For example, 0.1 Gy at 85 cm
    // becomes 0.1 * (85 / 82.5)^2, about 0.106 Gy.
    plan.airKermaAtFsdGy = *event.doseRpGy * settings.referenceAirKermaFactor *
                           std::pow(reference.cm / plan.fsdEngineCm, 2);

    plan.tableSource = event.tableLongitudinalCm && event.tableLateralCm ? "report" : "";
    // A missing table position counts as 0, so the isocentre is still placed and the source says
    // so.
    plan.isocenter = isocenterFoot(event.tableLongitudinalCm.value_or(0), event.tableLateralCm.value_or(0), orientation,
                                   settings);
    if (!event.tableLongitudinalCm || !event.tableLateralCm) {
        plan.tableSource = "not in the report: taken as 0";
    }
    plan.used = true;
    plan.status = "used";
    return plan;
}

}  // namespace

// Uses 3.14159 for pi in both conversions. Because the numerator is never negative, the result is
// negative only when cos(alpha) * cos(beta) is; for example, 0 and 0 give 0.
double incidenceByCalculatorRule(double primaryDeg, double secondaryDeg) {
    const double alpha = primaryDeg * kCalculatorPi / 180, beta = secondaryDeg * kCalculatorPi / 180;
    const double lateral = std::sin(alpha), caudal = std::cos(alpha) * std::sin(beta);
    const double theta = std::atan(std::sqrt(lateral * lateral + caudal * caudal) / (std::cos(beta) * std::cos(alpha)));
    return theta / kCalculatorPi * 180;
}

// A unit vector as (left, head, anterior): sin^2 + cos^2 sin^2 + cos^2 cos^2 = 1.
BeamDirection beamDirection(double primaryDeg, double secondaryDeg) {
    const double alpha = primaryDeg * kRadians, beta = secondaryDeg * kRadians;
    return {std::sin(alpha), std::cos(alpha) * std::sin(beta), std::cos(alpha) * std::cos(beta)};
}

double upwardComponent(const BeamDirection& direction, PatientOrientation orientation) {
    return supine(orientation) ? direction.anterior : -direction.anterior;
}

// A beam with no left or head component has no azimuth, so 0 is returned rather than atan2(0, 0).
double azimuthDeg(const BeamDirection& direction) {
    if (std::hypot(direction.left, direction.head) < 1e-12) return 0;
    return std::atan2(direction.left, direction.head) / kRadians;
}

// Projects the detector's row axis onto the engine square's in-plane axis u and across-plane axis
// w, takes the angle between them, and folds it into (-45, 45] degrees.
double fieldTurnDeg(double primaryDeg, double secondaryDeg, PatientOrientation orientation) {
    const double alpha = primaryDeg * kRadians, beta = secondaryDeg * kRadians;
    // Vectors as (left, head, anterior).
    const BeamDirection d = beamDirection(primaryDeg, secondaryDeg);
    // The room's upward direction: anterior for a supine patient, posterior for a prone one.
    const double up = supine(orientation) ? 1.0 : -1.0;
    // The detector's row axis: the left axis turned with the C-arm.
    const double row[3] = {std::cos(alpha), -std::sin(alpha) * std::sin(beta), -std::sin(alpha) * std::cos(beta)};
    // The engine's square: w across the plane of incidence (horizontal, the
    // azimuth turned by +90 degrees), u in the plane, perpendicular to the beam
    // and pointing along the azimuth.
    const double phi = azimuthDeg(d) * kRadians;
    const double aHat[3] = {std::sin(phi), std::cos(phi), 0.0};
    const double w[3] = {std::cos(phi), -std::sin(phi), 0.0};
    const double n[3] = {0.0, 0.0, up};
    // The incidence is taken from the true direction, not from the calculator's rule.
    const double cosTheta = std::fabs(d.anterior);
    const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
    const double u[3] = {cosTheta * aHat[0] - sinTheta * n[0], cosTheta * aHat[1] - sinTheta * n[1],
                         cosTheta * aHat[2] - sinTheta * n[2]};
    const double a = row[0] * u[0] + row[1] * u[1] + row[2] * u[2];
    const double b = row[0] * w[0] + row[1] * w[1] + row[2] * w[2];
    double turn = std::atan2(b, a) / kRadians;
    // A square looks the same turned by 90 degrees.
    turn = std::fmod(turn, 90.0);
    if (turn > 45.0) turn -= 90.0;
    if (turn <= -45.0) turn += 90.0;
    return turn;
}

// Moving the table toward its head end puts the isocentre farther toward the feet of a head-first
// patient, hence the minus. leftOnLeftSide holds for head-first supine and for feet-first prone
// only.
PatientPoint isocenterFoot(double longitudinalCm, double lateralCm, PatientOrientation orientation,
                           const DeviceSettings& settings) {
    // Table travel toward the table's head end and toward a head-first supine
    // patient's left side.
    const double towardHeadEnd = settings.longitudinalDirection * longitudinalCm;
    const double towardLeftSide = settings.lateralDirection * lateralCm;
    const bool head = headFirst(orientation);
    // Turning the patient end for end or onto the front puts the patient's left
    // on the table's other side; doing both puts it back.
    const bool leftOnLeftSide = head == supine(orientation);
    return {head ? -towardHeadEnd : towardHeadEnd, leftOnLeftSide ? -towardLeftSide : towardLeftSide};
}

PatientPoint entryPoint(const PatientPoint& isocenterFoot, double depthCm, double incidenceDeg, double azimuthDeg) {
    const double shift = depthCm * std::tan(incidenceDeg * kRadians);
    return {isocenterFoot.headCm - shift * std::cos(azimuthDeg * kRadians),
            isocenterFoot.leftCm - shift * std::sin(azimuthDeg * kRadians)};
}

// Places every used event relative to the first used event's isocentre, and computes entry points
// only after that shift. When no event is used, the origin is the default PatientPoint and nothing
// is shifted.
std::vector<EventPlan> planEvents(const DoseReport& report, const DeviceSettings& settings) {
    std::vector<EventPlan> plans;
    for (const IrradiationEvent& event : report.events) plans.push_back(planEvent(event, report, settings));
    const auto first = std::find_if(plans.begin(), plans.end(), [](const EventPlan& p) { return p.used; });
    const PatientPoint origin = first == plans.end() ? PatientPoint{} : first->isocenter;
    for (EventPlan& plan : plans) {
        if (!plan.used) continue;
        plan.isocenter.headCm -= origin.headCm;
        plan.isocenter.leftCm -= origin.leftCm;
        plan.entry = entryPoint(plan.isocenter, plan.skinBelowIsocenterCm, plan.incidenceDeg, plan.azimuthDeg);
    }
    return plans;
}

// Strips "skipped: " and any detail from " (" onward, then counts each reason in the order it
// first appears. For example, "skipped: no angles (value unknown)" counts as "no angles".
std::vector<std::pair<std::string, int>> skipReasons(const std::vector<EventPlan>& plans) {
    std::vector<std::pair<std::string, int>> reasons;
    for (const EventPlan& plan : plans) {
        if (plan.used) continue;
        std::string reason = plan.status.substr(std::string("skipped: ").size());
        if (const std::size_t open = reason.find(" ("); open != std::string::npos) reason.resize(open);
        auto at = std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; });
        if (at == reasons.end()) {
            reasons.emplace_back(reason, 1);
        } else {
            ++at->second;
        }
    }
    return reasons;
}

}  // namespace velmora::rdsr
