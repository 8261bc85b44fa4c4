// Walking the dose report's content tree with DCMTK's dcmdata.
#include "tools/rdsr/rdsr_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string_view>

#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmsr/dsrdoc.h>
#include <dcmtk/oflog/oflog.h>

#include "formats/input_error.h"
#include "tools/rdsr/report_units.h"

namespace velmora::rdsr {

namespace {

// ---------------------------------------------------------------------------
// The content tree as plain values.

struct Code {
    std::string value, scheme, meaning;
    // readDoseReport stores value, scheme and meaning trimmed, as codeOf reads them, and compares
    // schemes only through sameScheme, never as raw text.
    bool empty() const { return value.empty() && meaning.empty(); }
};

// One content item copied out of the dataset, with its children in document order; only the field
// that matches valueType is filled, and the others stay empty.
struct Node {
    std::string valueType, relationship;
    Code name;
    std::string text;             // TEXT, DATETIME, UIDREF, PNAME, DATE, TIME
    Code code;                    // CODE
    std::vector<double> numbers;  // NUM (one or more values)
    // When this is set, the node has no numbers and EventReader yields nothing; readEvent uses it
    // to tell an angle with no value apart from one whose unit was not understood.
    bool numberMissing = false;   // NUM without a usable value
    Code unit;
    std::vector<Node> children;
};

// What was unusual while walking, counted per kind for one note each.
struct WalkCounts {
    // Counted only below the root, since the dataset itself carries no relationship type.
    int withoutRelationship = 0;
    int withoutValueType = 0;
    // Counted for items below the root that have no concept name sequence, IMAGE items excepted.
    int withoutConcept = 0;
    int numbersWithoutValue = 0;
    // Items whose numeric text had a part that failed to parse; such an item is never also counted
    // in numbersWithoutValue.
    int numbersUnreadable = 0;
    int emptyTexts = 0;
    int imagesWithoutInstance = 0;
};

// Returns every value of the element joined by backslashes, or an empty string when the element is
// absent or unreadable, so callers cannot tell absent from empty.
std::string stringOf(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).good()) return value.c_str();
    return {};
}

// Strips the padding DICOM strings carry (space, tab, CR, LF, NUL) from both ends; "  abc\0"
// becomes "abc".
std::string trimmed(std::string text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\0' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// Takes the first non-empty of the three code value elements in this order, so a CodeValue wins
// over a Long or URN one.
Code codeOf(DcmItem& item) {
    Code code;
    code.value = trimmed(stringOf(item, DCM_CodeValue));
    if (code.value.empty()) code.value = trimmed(stringOf(item, DCM_LongCodeValue));
    if (code.value.empty()) code.value = trimmed(stringOf(item, DCM_URNCodeValue));
    code.scheme = trimmed(stringOf(item, DCM_CodingSchemeDesignator));
    code.meaning = trimmed(stringOf(item, DCM_CodeMeaning));
    return code;
}

// Reads only the first item of the sequence and ignores any further items; an absent or empty
// sequence gives nullopt rather than an empty Code.
std::optional<Code> firstCodeIn(DcmItem& item, const DcmTagKey& sequence) {
    DcmItem* inner = nullptr;
    if (item.findAndGetSequenceItem(sequence, inner, 0).good() && inner != nullptr) return codeOf(*inner);
    return std::nullopt;
}

// A DS value ("12.5", " -0 ", "1e-006"), read whatever the locale.
std::optional<double> decimalValue(std::string_view text) {
    std::string clean = trimmed(std::string(text));
    // from_chars accepts no leading plus, so "+1.5" is turned into "1.5" first.
    if (!clean.empty() && clean.front() == '+') clean.erase(0, 1);
    if (clean.empty()) return std::nullopt;
    double value = 0;
    // from_chars ignores the locale, so "12.5" reads as 12.5 even where the decimal separator is a
    // comma.
    const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    // The whole string must be consumed and the result finite, so "12.5mm" and "inf" both give
    // nullopt.
    if (error != std::errc() || end != clean.data() + clean.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Always yields at least one part: "" gives {""}, and "1\2\" gives {"1", "2", ""}, whose empty
// last part decimalValue then rejects.
std::vector<std::string> splitBackslash(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find('\\', start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// Tries the decimal-string value first, then the 64-bit float value, and reads the unit code
// whenever a measured value item exists.
void readNumbers(DcmItem& item, Node& node, WalkCounts& counts) {
    DcmItem* measured = nullptr;
    // With no measured value sequence the item counts as "value unknown": it is counted once and
    // left without numbers or unit.
    if (item.findAndGetSequenceItem(DCM_MeasuredValueSequence, measured, 0).bad() || measured == nullptr) {
        node.numberMissing = true;
        ++counts.numbersWithoutValue;
        return;
    }
    const std::string values = stringOf(*measured, DCM_NumericValue);
    if (!trimmed(values).empty()) {
        // A multi-valued list is all or nothing: for "80\x\82" the unreadable part clears the 80
        // already read, so the item keeps no numbers.
        for (const std::string& part : splitBackslash(values)) {
            if (const auto value = decimalValue(part)) {
                node.numbers.push_back(*value);
            } else {
                node.numbers.clear();
                break;
            }
        }
        if (node.numbers.empty()) ++counts.numbersUnreadable;
    }
    // The float element is only a fallback, and it gives a single number.
    if (node.numbers.empty()) {
        Float64 floating = 0;
        if (measured->findAndGetFloat64(DCM_FloatingPointValue, floating).good() && std::isfinite(floating)) {
            node.numbers.push_back(floating);
        }
    }
    if (node.numbers.empty()) {
        node.numberMissing = true;
        // Only a blank text is counted here, because an unparsable one was already counted as
        // unreadable, so each item lands in at most one of the two counts.
        if (trimmed(values).empty()) ++counts.numbersWithoutValue;
    }
    // The unit is kept even when no number was found.
    if (const auto unit = firstCodeIn(*measured, DCM_MeasurementUnitsCodeSequence)) node.unit = *unit;
}

// Declared ahead because readNode and readChildren call each other.
Node readNode(DcmItem& item, WalkCounts& counts, int depth);

// depth is the parent's depth; children are read at depth + 1 in sequence order, and null items
// are skipped.
std::vector<Node> readChildren(DcmItem& item, WalkCounts& counts, int depth) {
    std::vector<Node> children;
    DcmSequenceOfItems* sequence = nullptr;
    // A report nests a few levels deep; a loop in a broken file cannot, but a
    // depth limit keeps a hostile one from exhausting the stack.
    if (depth > 64 || item.findAndGetSequence(DCM_ContentSequence, sequence).bad() || sequence == nullptr) {
        // Past the limit the whole subtree is dropped and no note is made.
        return children;
    }
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        if (DcmItem* child = sequence->getItem(i)) children.push_back(readNode(*child, counts, depth + 1));
    }
    return children;
}

// Fills the fields for the item's value type, counts anything unusual, then recurses into its
// content sequence; readDoseReport calls it on the dataset at depth 0 as the root.
Node readNode(DcmItem& item, WalkCounts& counts, int depth) {
    Node node;
    node.valueType = trimmed(stringOf(item, DCM_ValueType));
    node.relationship = trimmed(stringOf(item, DCM_RelationshipType));
    if (node.valueType.empty()) ++counts.withoutValueType;
    // The root is the dataset, which has no relationship type, so it is not counted.
    if (node.relationship.empty() && depth > 0) ++counts.withoutRelationship;
    if (const auto name = firstCodeIn(item, DCM_ConceptNameCodeSequence)) {
        node.name = *name;
    } else if (node.valueType != "IMAGE" && depth > 0) {
        ++counts.withoutConcept;
    }
    const std::string& type = node.valueType;
    if (type == "NUM") {
        readNumbers(item, node, counts);
    } else if (type == "CODE") {
        if (const auto code = firstCodeIn(item, DCM_ConceptCodeSequence)) node.code = *code;
    } else if (type == "TEXT") {
        node.text = trimmed(stringOf(item, DCM_TextValue));
        if (node.text.empty()) ++counts.emptyTexts;
    } else if (type == "DATETIME") {
        node.text = trimmed(stringOf(item, DCM_DateTime));
    } else if (type == "UIDREF") {
        node.text = trimmed(stringOf(item, DCM_UID));
    } else if (type == "PNAME") {
        node.text = trimmed(stringOf(item, DCM_PersonName));
        if (node.text.empty()) ++counts.emptyTexts;
    } else if (type == "IMAGE") {
        DcmItem* reference = nullptr;
        if (item.findAndGetSequenceItem(DCM_ReferencedSOPSequence, reference, 0).bad() || reference == nullptr ||
            trimmed(stringOf(*reference, DCM_ReferencedSOPInstanceUID)).empty()) {
            ++counts.imagesWithoutInstance;
        }
    }
    // Children are read for every value type, including unknown types and items without a value
    // type.
    node.children = readChildren(item, counts, depth);
    return node;
}

// ---------------------------------------------------------------------------
// Concepts.

// Code schemes that carry the same codes under different names.
bool sameScheme(std::string_view a, std::string_view b) {
    // Maps each alias to one family name; any scheme not listed stands for itself, so "DCM"
    // matches only "DCM".
    const auto family = [](std::string_view s) -> std::string_view {
        if (s == "SRT" || s == "SNM3" || s == "99SDM") return "SRT";
        if (s == "UCUM" || s == "UCM") return "UCUM";
        return s;
    };
    return family(a) == family(b);
}

// Needs an exact code value and the same scheme family; the scheme defaults to DCM, so private
// codes must pass kPhilips explicitly.
bool is(const Code& code, std::string_view value, std::string_view scheme = "DCM") {
    return code.value == value && sameScheme(code.scheme, scheme);
}

constexpr std::string_view kPhilips = "99PHI-IXR-XPER";

// Coded values (not name names) whose scheme varies between files (SRT,
// DCM, SCT) are recognised by code value or, failing that, by meaning.
bool meansCode(const Code& code, std::initializer_list<std::string_view> values, std::string_view meaningWord) {
    // A listed value matches whatever its scheme; the meaning test is a lowercase substring
    // search, so both "Aluminum" and "aluminium" contain "alumin".
    for (std::string_view v : values) {
        if (code.value == v) return true;
    }
    std::string meaning = code.meaning;
    std::transform(meaning.begin(), meaning.end(), meaning.begin(), [](unsigned char c) { return std::tolower(c); });
    // An empty meaningWord never matches, so a caller that passes no word relies on the value list
    // alone.
    return !meaningWord.empty() && meaning.find(meaningWord) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Numbers with units.

struct EventReader {
    // Both members are references, so the reader must not outlive the path and the map it was
    // built from.
    const std::string& fileName;
    // Changed through the reference even from the const methods below; readDoseReport turns each
    // key into one reader note.
    std::map<std::string, int>& unknownUnits;  // "Dose (RP) in 'xyz'" -> count

    // Converts only the first number, scaled by unitFactor for the quantity. If the unit has no
    // factor, the value is dropped and counted under the item's meaning and unit text.
    std::optional<double> number(const Node& node, Quantity quantity) const {
        if (node.numberMissing || node.numbers.empty()) return std::nullopt;
        const auto factor = unitFactor(quantity, node.unit.value);
        if (!factor) {
            ++unknownUnits[node.name.meaning + " in '" + node.unit.value + "'"];
            return std::nullopt;
        }
        return node.numbers.front() * *factor;
    }
    // Like number(), but converts every value, for per-pulse lists; an unknown unit gives an empty
    // list and a single count, however many values the item had.
    std::vector<double> numbers(const Node& node, Quantity quantity) const {
        std::vector<double> values;
        if (node.numberMissing || node.numbers.empty()) return values;
        const auto factor = unitFactor(quantity, node.unit.value);
        if (!factor) {
            ++unknownUnits[node.name.meaning + " in '" + node.unit.value + "'"];
            return values;
        }
        for (double v : node.numbers) values.push_back(v * *factor);
        return values;
    }
};

// An unrecognised type falls back to the code's meaning, or to its value when the meaning is
// empty, so something is still shown.
std::string eventType(const Code& code) {
    if (meansCode(code, {"P5-06000", "44491008"}, "fluoro")) return "Fluoroscopy";
    if (is(code, "113611")) return "Stationary Acquisition";
    if (is(code, "113612")) return "Stepping Acquisition";
    if (is(code, "113613")) return "Rotational Acquisition";
    return code.meaning.empty() ? code.value : code.meaning;
}

// An unrecognised plane gives the meaning, which may be empty.
std::string plane(const Code& code) {
    if (is(code, "113620")) return "Plane A";
    if (is(code, "113621")) return "Plane B";
    if (is(code, "113622")) return "Single Plane";
    return code.meaning;
}

// Checks run in this order and the first hit wins, so a meaning containing two of the words gets
// the earlier symbol.
std::string filterMaterial(const Code& code) {
    if (meansCode(code, {"C-120F9", "256506002"}, "alumin")) return "Al";
    if (meansCode(code, {"C-127F9", "256508001"}, "copper")) return "Cu";
    if (meansCode(code, {"C-150F9"}, "molybdenum")) return "Mo";
    if (meansCode(code, {"C-164F9"}, "tungsten")) return "W";
    if (meansCode(code, {}, "tantalum")) return "Ta";
    if (meansCode(code, {}, "niobium")) return "Nb";
    if (meansCode(code, {}, "silver")) return "Ag";
    if (meansCode(code, {}, "tin")) return "Sn";
    if (meansCode(code, {}, "lead")) return "Pb";
    return code.meaning.empty() ? code.value : code.meaning;
}

std::string filterType(const Code& code) {
    if (is(code, "113650")) return "Strip filter";
    if (is(code, "113651")) return "Wedge filter";
    if (is(code, "113652")) return "Butterfly filter";
    if (is(code, "113653")) return "Flat filter";
    if (is(code, "111609")) return "No filter";
    return code.meaning;
}

// A number in an XML-like comment: <iiDiameter SRData="220"/>.
std::optional<double> commentAttribute(const std::string& text, const std::string& element) {
    // The element name goes into the pattern as given. The capture allows digits, dot, signs and
    // exponent letters, and decimalValue then rejects captures such as "1-2".
    const std::regex pattern("<" + element + R"(\s+SRData="\s*([0-9.+-eE]+)\s*")");
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) return std::nullopt;
    return decimalValue(match[1].str());
}

// Appends one FilterRecord per filter container, even when none of its items was recognised; a
// later item with the same code overwrites an earlier one.
void readFilter(const Node& container, const EventReader& reader, IrradiationEvent& event) {
    FilterRecord filter;
    for (const Node& item : container.children) {
        if (is(item.name, "113757")) filter.material = filterMaterial(item.code);
        if (is(item.name, "113772")) filter.type = filterType(item.code);
        if (is(item.name, "113758")) filter.minimumMm = reader.number(item, Quantity::length);
        if (is(item.name, "113773")) filter.maximumMm = reader.number(item, Quantity::length);
    }
    // The records hold mm here, as reports state filters.
    if (filter.minimumMm) *filter.minimumMm *= 10.0;
    // Both bounds are scaled by ten after reading, so 0.09 returned by number() is stored as 0.9.
    if (filter.maximumMm) *filter.maximumMm *= 10.0;
    event.filters.push_back(filter);
}

void readPhilipsContainer(const Node& container, const EventReader& reader, IrradiationEvent& event) {
    // Only these two private containers are read; any other container passed in is ignored.
    if (is(container.name, "005", kPhilips)) {  // Wedges and Shutters
        Shutters shutters;
        int found = 0;
        for (const Node& item : container.children) {
            // Each recognised blade item points at its field in the local Shutters, and every
            // other item is skipped.
            double* blade = is(item.name, "006", kPhilips)   ? &shutters.bottomCm
                            : is(item.name, "007", kPhilips) ? &shutters.leftCm
                            : is(item.name, "008", kPhilips) ? &shutters.rightCm
                            : is(item.name, "009", kPhilips) ? &shutters.topCm
                                                              : nullptr;
            if (blade == nullptr) continue;
            // With the comma operator, the value is stored and found is incremented only when a
            // number came back.
            if (const auto cm = reader.number(item, Quantity::length)) *blade = *cm, ++found;
        }
        // event.shutters is set only once four readable blade items have been counted; with fewer,
        // every blade value read here is discarded.
        if (found == 4) event.shutters = shutters;
    } else if (is(container.name, "023", kPhilips)) {  // Detector Field Size
        for (const Node& item : container.children) {
            // Each field is set from its own item and becomes nullopt when the value or its unit
            // could not be read.
            if (is(item.name, "024", kPhilips)) event.detectorFieldXCm = reader.number(item, Quantity::length);
            if (is(item.name, "025", kPhilips)) event.detectorFieldYCm = reader.number(item, Quantity::length);
        }
    }
}

// A per-pulse list (kVp, tube current, pulse width) by its mean over the
// pulses that were given a value: a 0 in such a list is a pulse the system did
// not record (the first of a run), not one at 0 kV. A single value stays as it
// is, 0 included.
std::optional<double> meanOfList(const std::vector<double>& values) {
    // Examples: {} gives nullopt, {0} gives 0, {0, 80, 82} gives 81, and {0, 0} gives 0.
    if (values.empty()) return std::nullopt;
    if (values.size() == 1) return values.front();
    double sum = 0;
    int count = 0;
    for (double v : values) {
        if (v != 0) sum += v, ++count;
    }
    // count is zero only when every value in a list of two or more was 0.
    return count > 0 ? sum / count : 0.0;
}

// number is the event's 1-based position among the event containers. Each recognised item fills
// its field, and a later item with the same code overwrites an earlier one, except the reference
// point, which keeps the first.
IrradiationEvent readEvent(const Node& container, int number, const EventReader& reader) {
    IrradiationEvent event;
    event.number = number;
    for (const Node& item : container.children) {
        const Code& c = item.name;
        if (is(c, "113764")) event.plane = plane(item.code);
        else if (is(c, "111526")) event.started = item.text;
        else if (is(c, "113721")) event.type = eventType(item.code);
        else if (is(c, "125203")) event.protocol = item.text;
        else if (is(c, "113780")) {
            if (!event.referencePoint) {
                // A CODE item keeps its code value and meaning; any other value type keeps its
                // text with an empty code value.
                event.referencePoint =
                    item.valueType == "CODE" ? ReferencePoint{item.code.value, item.code.meaning}
                                             : ReferencePoint{"", item.text};
            }
        }
        else if (is(c, "113769")) event.uid = item.text;
        else if (is(c, "122130")) event.dapGyCm2 = reader.number(item, Quantity::doseArea);
        else if (is(c, "113738")) event.doseRpGy = reader.number(item, Quantity::airKerma);
        else if (is(c, "112011") || is(c, "112012") || is(c, "113739") || is(c, "113740")) {
            const auto degrees = reader.number(item, Quantity::angle);
            // The flag is set only when the number itself was absent, not when its unit was
            // unknown, which the unknownUnits notes already report.
            if (!degrees && item.numberMissing) event.anglesWithoutValue = true;
            if (is(c, "112011")) event.primaryAngleDeg = degrees;
            if (is(c, "112012")) event.secondaryAngleDeg = degrees;
            if (is(c, "113739")) event.primaryEndAngleDeg = degrees;
            if (is(c, "113740")) event.secondaryEndAngleDeg = degrees;
        }
        else if (is(c, "113770")) event.columnAngulationDeg = reader.number(item, Quantity::angle);
        else if (is(c, "113790")) event.fieldAreaCm2 = reader.number(item, Quantity::area);
        else if (is(c, "113788")) event.fieldHeightCm = reader.number(item, Quantity::length);
        else if (is(c, "113789")) event.fieldWidthCm = reader.number(item, Quantity::length);
        else if (is(c, "113771")) readFilter(item, reader, event);
        else if (is(c, "113791")) event.pulseRatePerS = reader.number(item, Quantity::rate);
        else if (is(c, "113768")) event.pulses = reader.number(item, Quantity::count);
        else if (is(c, "113793")) event.pulseWidthS = meanOfList(reader.numbers(item, Quantity::time));
        else if (is(c, "113733")) {
            // The raw per-pulse values are kept alongside their mean.
            event.kvpValues = reader.numbers(item, Quantity::voltage);
            event.kvpKv = meanOfList(event.kvpValues);
        }
        else if (is(c, "113734")) event.tubeCurrentMa = meanOfList(reader.numbers(item, Quantity::current));
        else if (is(c, "113767")) {
            // This item only fills the tube current when the other tube current item has not; the
            // other item overwrites without checking, so it wins in either order.
            if (!event.tubeCurrentMa) event.tubeCurrentMa = meanOfList(reader.numbers(item, Quantity::current));
        }
        else if (is(c, "113824") || is(c, "113735")) event.exposureTimeS = reader.number(item, Quantity::time);
        else if (is(c, "113736")) event.exposureMas = reader.number(item, Quantity::chargeMas);
        else if (is(c, "113742")) event.durationS = reader.number(item, Quantity::time);
        else if (is(c, "113750")) event.sourceDetectorCm = reader.number(item, Quantity::length);
        else if (is(c, "113748")) event.sourceIsocenterCm = reader.number(item, Quantity::length);
        else if (is(c, "113737")) event.sourceReferenceCm = reader.number(item, Quantity::length);
        else if (is(c, "113751")) event.tableLongitudinalCm = reader.number(item, Quantity::length);
        else if (is(c, "113752")) event.tableLateralCm = reader.number(item, Quantity::length);
        else if (is(c, "113753")) event.tableHeightCm = reader.number(item, Quantity::length);
        else if (is(c, "113754")) event.tableHeadTiltDeg = reader.number(item, Quantity::angle);
        else if (is(c, "113755")) event.tableHorizontalRotationDeg = reader.number(item, Quantity::angle);
        else if (is(c, "113756")) event.tableCradleTiltDeg = reader.number(item, Quantity::angle);
        else if (is(c, "113745")) {
            // Any other code keeps its meaning, which may be empty.
            if (meansCode(item.code, {"F-10470", "126830"}, "headfirst")) event.patientTableRelationship = "headfirst";
            else if (meansCode(item.code, {"F-10480", "126831"}, "feetfirst")) event.patientTableRelationship = "feetfirst";
            else event.patientTableRelationship = item.code.meaning;
        }
        else if (is(c, "113743")) {
            // Every modifier item under this name is read, and the last one wins.
            for (const Node& modifier : item.children) {
                if (!is(modifier.name, "113744")) continue;
                if (meansCode(modifier.code, {"F-10340", "40199007"}, "supine")) event.patientOrientationModifier = "supine";
                else if (meansCode(modifier.code, {"F-10310", "1240000"}, "prone")) event.patientOrientationModifier = "prone";
                else event.patientOrientationModifier = modifier.code.meaning;
            }
        }
        else if (is(c, "123014")) event.targetRegion = item.code.meaning;
        else if (is(c, "121106")) {
            // The attribute is in mm, so "220" gives a 22 cm diagonal; zero, negative and
            // unreadable values leave the field unset.
            if (const auto diagonalMm = commentAttribute(item.text, "iiDiameter"); diagonalMm && *diagonalMm > 0) {
                event.detectorDiagonalCm = *diagonalMm / 10.0;
            }
        }
        else if (is(c, "018", kPhilips)) event.finalSourceDetectorCm = reader.number(item, Quantity::length);
        else if (is(c, "021", kPhilips)) event.privateTableHeightCm = reader.number(item, Quantity::length);
        else if (item.valueType == "CONTAINER") readPhilipsContainer(item, reader, event);
    }
    // The private table height is used only when the standard item gave nothing.
    if (!event.tableHeightCm && event.privateTableHeightCm) event.tableHeightCm = event.privateTableHeightCm;
    return event;
}

// Builds one totals record per accumulated container; fields it does not hold stay nullopt.
PlaneTotals readTotals(const Node& container, const EventReader& reader) {
    PlaneTotals totals;
    for (const Node& item : container.children) {
        if (is(item.name, "113764")) totals.plane = plane(item.code);
        if (is(item.name, "113725")) totals.doseRpGy = reader.number(item, Quantity::airKerma);
        if (is(item.name, "113722")) totals.dapGyCm2 = reader.number(item, Quantity::doseArea);
    }
    return totals;
}

// Text bytes that are not UTF-8 (a file whose character set could not be
// converted) become '?', so that every output stays valid UTF-8.
std::string validUtf8(const std::string& text) {
    // Judges each sequence by its lead byte: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three
    // and 11110xxx four, and any other lead byte is invalid; every following byte must be
    // 10xxxxxx.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        // A sequence that would run past the end of the text is invalid.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
        // Valid sequences are kept, except control characters, which become a space. A lone
        // Latin-1 0xE9 byte looks like the start of a three-byte sequence, fails the continuation
        // test and becomes '?', and the bytes after it are judged on their own.
        if (valid && c >= 0x20 && c != 0x7f) {
            out.append(text, i, length);
            i += length;
        } else {
            out += c < 0x20 || c == 0x7f ? ' ' : '?';
            ++i;
        }
    }
    return out;
}

// Only these event text fields go through validUtf8; numbers and per-pulse lists are left as read.
void sanitise(IrradiationEvent& event) {
    for (std::string* text : {&event.uid, &event.started, &event.type, &event.plane, &event.protocol,
                              &event.patientTableRelationship, &event.patientOrientationModifier,
                              &event.targetRegion}) {
        *text = validUtf8(*text);
    }
    if (event.referencePoint) event.referencePoint->text = validUtf8(event.referencePoint->text);
    for (FilterRecord& filter : event.filters) {
        filter.material = validUtf8(filter.material);
        filter.type = validUtf8(filter.type);
    }
}

// dcmsr's verdict on the document: read as the standard requires, or only with
// lenient flags (which ones), or not at all.
std::string structuredReportVerdict(DcmDataset& dataset) {
    struct Level {
        std::size_t flags;
        const char* description;
    };
    // Tried from strictest to most lenient, and the first level at which dcmsr reads the dataset
    // decides the verdict.
    const Level levels[] = {
        {0, nullptr},
        {DSRTypes::RF_acceptUnknownRelationshipType | DSRTypes::RF_ignoreRelationshipConstraints |
             DSRTypes::RF_acceptInvalidContentItemValue,
         "unknown relationship types, relationships the template forbids and invalid item values accepted"},
        {DSRTypes::RF_acceptUnknownRelationshipType | DSRTypes::RF_ignoreRelationshipConstraints |
             DSRTypes::RF_acceptInvalidContentItemValue | DSRTypes::RF_ignoreContentItemErrors,
         "also content item errors ignored"},
    };
    std::string firstError;
    for (const Level& level : levels) {
        // A fresh document for each attempt, so nothing from a failed read carries into the next
        // one.
        DSRDocument document;
        const OFCondition status = document.read(dataset, level.flags);
        if (status.good()) {
            // The strict read succeeded, so no note is made.
            if (level.description == nullptr) return {};
            return std::string("the SR tree breaks the standard (DCMTK dcmsr: ") + firstError +
                   "); dcmsr reads it only with " + level.description + "; every item was read";
        }
        // Only the strict level's error is kept, because it names the first departure from the
        // standard.
        if (firstError.empty()) firstError = status.text();
    }
    return "the SR tree breaks the standard so that DCMTK's dcmsr refuses it even with its lenient flags (" +
           firstError + "); every item was read nonetheless";
}

void silenceDcmtkLog() {
    static std::once_flag once;
    // call_once configures the log level once per process, and concurrent first calls wait instead
    // of configuring it twice.
    std::call_once(once, [] { OFLog::configure(OFLogger::FATAL_LOG_LEVEL); });
}

std::string plural(int n, const char* one, const char* many) {
    // plural(1, ...) gives "1 content item" and plural(3, ...) gives "3 content items".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Loads the file, requires an SR with content and the dose report title, and walks the whole
// content tree once into Nodes. It then reads header fields, totals and events from the root's
// children. An unusable file throws InputError, while an odd but readable one only collects reader
// notes.
DoseReport readDoseReport(const std::string& path) {
    silenceDcmtkLog();
    DoseReport report;
    report.fileName = path;
    const auto refuse = [&](const std::string& reason) { return InputError(path, 0, "", reason); };

    DcmFileFormat file;
    // File format and transfer syntax are auto-detected, so DCMTK also tries files without a meta
    // header.
    const OFCondition loaded = file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength,
                                             ERM_autoDetect);
    if (loaded.bad()) {
        // A file with the DICOM preamble that will not load is a report cut
        // short or damaged, not some other kind of file.
        std::ifstream in(path, std::ios::binary);
        // A DICOM file holds 128 preamble bytes followed by "DICM"; a file shorter than 132 bytes
        // fails the read and counts as having no preamble.
        char head[132] = {};
        const bool preamble = in.read(head, sizeof head) && std::string_view(head + 128, 4) == "DICM";
        throw refuse(std::string(preamble ? "a DICOM file that cannot be read to its end, cut short or damaged"
                                          : "not a readable DICOM file") +
                     " (DCMTK: " + loaded.text() + ")");
    }
    DcmDataset& dataset = *file.getDataset();
    const std::string sopClass = trimmed(stringOf(dataset, DCM_SOPClassUID));
    const std::string modality = trimmed(stringOf(dataset, DCM_Modality));
    DcmSequenceOfItems* content = nullptr;
    const bool hasContent = dataset.findAndGetSequence(DCM_ContentSequence, content).good() && content != nullptr;
    // The file is refused here only when its SOP class lies outside the structured report prefix
    // and it also has no content sequence; a file of another class that has content goes on to be
    // read.
    if (sopClass.rfind("1.2.840.10008.5.1.4.1.1.88.", 0) != 0 && !hasContent) {
        throw refuse("not a DICOM structured report: no Content Sequence (0040,A730); SOP class " +
                     (sopClass.empty() ? std::string("missing") : sopClass) +
                     (modality.empty() ? std::string() : ", modality " + modality));
    }
    // An SR-class file without a content sequence also reaches this test and gets this second
    // message.
    if (!hasContent || content->card() == 0) {
        throw refuse("a structured report without content: the Content Sequence (0040,A730) is missing or empty");
    }

    // Text as UTF-8 where DCMTK can convert the file's character set.
    report.characterSet = trimmed(stringOf(dataset, DCM_SpecificCharacterSet));
    // The dataset is converted before the walk so that Node texts are UTF-8; if conversion fails
    // the raw bytes stay, and validUtf8 later replaces every byte that is not valid UTF-8.
    const OFCondition converted = dataset.convertToUTF8();
    if (converted.bad()) {
        report.readerNotes.push_back("character set '" + report.characterSet +
                                     "' could not be converted to UTF-8 (" + converted.text() +
                                     "); characters outside ASCII are shown as '?'");
    }

    WalkCounts counts;
    // Depth 0 marks the dataset as the root for the counts.
    const Node root = readNode(dataset, counts, 0);
    // The title must carry code 113701 in the DCM scheme family.
    if (!is(root.name, "113701")) {
        throw refuse("a structured report but not an X-ray radiation dose report: its document title is " +
                     (root.name.empty() ? std::string("missing")
                                           : "(" + root.name.value + ", " + root.name.scheme + ", \"" +
                                                 root.name.meaning + "\")") +
                     ", not (113701, DCM, \"X-Ray Radiation Dose Report\")");
    }

    std::map<std::string, int> unknownUnits;
    // reader holds references to path and unknownUnits, both of which live until this function
    // returns.
    const EventReader reader{path, unknownUnits};
    // These header strings come straight from the dataset, so they are cleaned here; sanitise
    // covers only event fields.
    report.manufacturer = validUtf8(trimmed(stringOf(dataset, DCM_Manufacturer)));
    report.model = validUtf8(trimmed(stringOf(dataset, DCM_ManufacturerModelName)));
    report.softwareVersions = validUtf8(trimmed(stringOf(dataset, DCM_SoftwareVersions)));
    report.stationName = validUtf8(trimmed(stringOf(dataset, DCM_StationName)));
    report.completionFlag = trimmed(stringOf(dataset, DCM_CompletionFlag));
    report.verificationFlag = trimmed(stringOf(dataset, DCM_VerificationFlag));
    report.studyDate = trimmed(stringOf(dataset, DCM_StudyDate));
    if (DcmMetaInfo* meta = file.getMetaInfo()) {
        const std::string syntax = trimmed(stringOf(*meta, DCM_TransferSyntaxUID));
        // The name comes from the meta header's transfer syntax when there is one, and otherwise
        // from the syntax the dataset was read in.
        if (!syntax.empty()) report.transferSyntax = DcmXfer(syntax.c_str()).getXferName();
    }
    if (report.transferSyntax.empty()) report.transferSyntax = DcmXfer(dataset.getOriginalXfer()).getXferName();

    // Events are numbered 1, 2, 3 in document order, and only event containers take a number.
    int eventsFound = 0;
    for (const Node& item : root.children) {
        const Code& c = item.name;
        // A later duplicate overwrites an earlier one.
        if (is(c, "121014")) report.observerManufacturer = validUtf8(item.text);
        if (is(c, "121015")) report.observerModel = validUtf8(item.text);
        if (is(c, "113702")) {
            // A report with several such containers gives one totals entry for each.
            report.totals.push_back(readTotals(item, reader));
            for (const Node& inner : item.children) {
                // When several containers hold this private item, the last one read wins.
                if (is(inner.name, "001", kPhilips)) {
                    report.isocenterHeightCm = reader.number(inner, Quantity::length);
                }
            }
        }
        if (is(c, "113706")) {
            // Each event is cleaned right after it is read, so every stored event text is valid
            // UTF-8.
            IrradiationEvent event = readEvent(item, ++eventsFound, reader);
            sanitise(event);
            report.events.push_back(std::move(event));
        }
    }
    // Only containers directly under the root are searched, so event containers nested deeper are
    // not found.
    if (report.events.empty()) {
        throw refuse("an X-ray radiation dose report without irradiation events: no \"Irradiation Event X-Ray "
                     "Data\" container (113706, DCM) under the document root");
    }

    // How it was read: the standard's verdict and every kind of departure met.
    if (const std::string verdict = structuredReportVerdict(dataset); !verdict.empty()) {
        // The verdict rereads the dataset with dcmsr after the walk; it only adds a note and never
        // refuses the file.
        report.readerNotes.push_back(verdict);
    }
    // Notes follow a fixed order: the verdict, then the counts by kind, then units, then the
    // completion flag; each kind of departure gives one note with its count.
    if (counts.withoutRelationship > 0) {
        report.readerNotes.push_back(plural(counts.withoutRelationship, "content item", "content items") +
                                     " without a relationship type, read all the same");
    }
    if (counts.withoutValueType > 0) {
        report.readerNotes.push_back(plural(counts.withoutValueType, "content item", "content items") +
                                     " without a value type, skipped");
    }
    if (counts.numbersWithoutValue > 0) {
        report.readerNotes.push_back(plural(counts.numbersWithoutValue, "numeric item", "numeric items") +
                                     " without a value (empty or \"value unknown\"), treated as absent");
    }
    if (counts.numbersUnreadable > 0) {
        report.readerNotes.push_back(plural(counts.numbersUnreadable, "numeric item", "numeric items") +
                                     " whose value is not a number, treated as absent");
    }
    if (counts.emptyTexts > 0) {
        report.readerNotes.push_back(plural(counts.emptyTexts, "text or name item", "text or name items") +
                                     " without a value");
    }
    if (counts.imagesWithoutInstance > 0) {
        report.readerNotes.push_back(plural(counts.imagesWithoutInstance, "image reference", "image references") +
                                     " without an SOP instance UID");
    }
    // Because the map is ordered, unit notes appear sorted by key text, one per meaning and unit
    // pair, each with the number of items it affected.
    for (const auto& [what, times] : unknownUnits) {
        report.readerNotes.push_back(what + ": unit not understood, value ignored (" + plural(times, "item", "items") +
                                     ")");
    }
    // Only the exact trimmed value PARTIAL adds this note.
    if (report.completionFlag == "PARTIAL") {
        report.readerNotes.push_back("completion flag PARTIAL: the report may not hold every event of the study");
    }
    return report;
}

}  // namespace velmora::rdsr
