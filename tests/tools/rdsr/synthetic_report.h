// Dose reports written by the tests themselves with DCMTK's dcmsr: a document
// built item by item as a system would write it, so that the reader is tested
// on a file whose every value is known.
#pragma once

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmsr/dsrdoc.h>

namespace velmora::testing {

struct SyntheticEvent {
    std::string type = "Fluoroscopy";  // or "Stationary Acquisition"
    std::optional<double> doseRpGy, dapGyM2, kvp;
    std::optional<double> primaryDeg, secondaryDeg;
    std::optional<double> sourceIsocenterMm, sourceDetectorMm;
    std::optional<double> fieldAreaM2;
    std::optional<double> tableLongitudinalMm, tableLateralMm, tableHeightMm;
    std::vector<std::pair<std::string, double>> filtersMm;  // ("Al" | "Cu", thickness)
    std::string doseUnit = "Gy";                             // "Gy" or "mGy"
};

// A title other than "113701" is written as that code in the DCM scheme with the meaning "Other
// Report", so a test can hand the reader a document whose title is not the dose report's.
struct SyntheticReport {
    std::string manufacturer = "Siemens", model = "AXIOM-Artis";
    std::string title = "113701";  // the document title's code (113701: X-Ray Radiation Dose Report)
    std::vector<SyntheticEvent> events;
};

namespace synthetic {

// std::to_chars without a format writes the shortest text that reads back as the same double, so
// every number in the report parses to exactly the value the test set; a conversion that does not
// fit the 32 characters throws.
inline std::string decimal(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) throw std::runtime_error("number");
    return std::string(text, end);
}

// Builds a coded entry in the DCM scheme, so the code and its meaning go into the document
// together.
inline DSRCodedEntryValue dcm(const char* value, const char* meaning) { return {value, "DCM", meaning}; }

// Writer keeps one flag: whether the next item is the first child of the container just opened
// (first_ true) or a sibling after the tree's current item. Every item added becomes the tree's
// current item, which is why number and code can set the value right after add. Each open must be
// matched by one close, and the nested filter containers rely on this order.
class Writer {
public:
    explicit Writer(DSRDocumentTree& tree) : tree_(tree) {}

    // Adds an item below the current container (first) or after the last one.
    void add(DSRTypes::E_RelationshipType relation, DSRTypes::E_ValueType type, const DSRCodedEntryValue& name) {
        // A child goes below the current item; a sibling goes after it, in the same container.
        const OFCondition status = first_ ? tree_.addChildContentItem(relation, type, name)
                                          : tree_.addContentItem(relation, type, name);
        // Any item DCMTK refuses stops the whole report with the concept's meaning in the message,
        // rather than leaving a partial tree.
        if (status.bad()) throw std::runtime_error(std::string("cannot add ") + name.getCodeMeaning().c_str());
        first_ = false;
    }
    void number(const char* code, const char* meaning, double value, const char* unit) {
        add(DSRTypes::RT_contains, DSRTypes::VT_Num, dcm(code, meaning));
        // The unit is coded in UCUM, with the unit text as both code value and meaning.
        tree_.getCurrentContentItem().setNumericValue(
            DSRNumericMeasurementValue(decimal(value).c_str(), DSRCodedEntryValue(unit, "UCUM", unit)));
    }
    void code(DSRTypes::E_RelationshipType relation, const char* code, const char* meaning,
              const DSRCodedEntryValue& value) {
        add(relation, DSRTypes::VT_Code, dcm(code, meaning));
        tree_.getCurrentContentItem().setCodeValue(value);
    }
    void open(const char* code, const char* meaning) {
        add(DSRTypes::RT_contains, DSRTypes::VT_Container, dcm(code, meaning));
        first_ = true;
    }
    // After children the current item is the last child, so goUp returns to the container and the
    // next item follows it. A container that got no children is still the current item, so no goUp
    // is needed: the next add, with first_ cleared, already lands after it.
    void close() {
        if (!first_) tree_.goUp();
        first_ = false;
    }

private:
    DSRDocumentTree& tree_;
    bool first_ = true;
};

}  // namespace synthetic

// Items are written in a fixed order: a cumulative container holding only the acquisition plane,
// then one container per event. Inside each event come its type, reference point, DAP, RP dose,
// angles, field area, one nested container per filter, kV, the two distances and the three table
// positions. Optional values that are unset are left out.
inline void writeSyntheticReport(const std::string& path, const SyntheticReport& report) {
    using namespace synthetic;
    DSRDocument document(DSRTypes::DT_XRayRadiationDoseSR);
    document.setManufacturer(report.manufacturer.c_str());
    document.setManufacturerModelName(report.model.c_str());
    document.setPatientName("Test^Synthetic");
    DSRDocumentTree& tree = document.getTree();
    // The root container is added straight to the tree before the Writer exists, so the Writer's
    // first open, with first_ true, becomes the root's child.
    tree.addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
    tree.getCurrentContentItem().setConceptName(report.title == "113701"
                                                    ? dcm("113701", "X-Ray Radiation Dose Report")
                                                    : DSRCodedEntryValue(report.title.c_str(), "DCM", "Other Report"));
    Writer writer(tree);
    writer.open("113702", "Accumulated X-Ray Dose Data");
    writer.code(DSRTypes::RT_hasConceptMod, "113764", "Acquisition Plane", dcm("113622", "Single Plane"));
    writer.close();
    for (const SyntheticEvent& e : report.events) {
        writer.open("113706", "Irradiation Event X-Ray Data");
        writer.code(DSRTypes::RT_hasConceptMod, "113764", "Acquisition Plane", dcm("113622", "Single Plane"));
        writer.code(DSRTypes::RT_contains, "113721", "Irradiation Event Type",
                    e.type == "Fluoroscopy" ? DSRCodedEntryValue("P5-06000", "SRT", "Fluoroscopy")
                                            : dcm("113611", "Stationary Acquisition"));
        writer.code(DSRTypes::RT_contains, "113780", "Reference Point Definition",
                    dcm("113860", "15cm from Isocenter toward Source"));
        if (e.dapGyM2) writer.number("122130", "Dose Area Product", *e.dapGyM2, "Gy.m2");
        if (e.doseRpGy) {
            // With "mGy" the dose in Gy is multiplied by 1000, so 0.25 Gy is written as 250 mGy.
            // Any other unit text writes the value unscaled under that text.
            writer.number("113738", "Dose (RP)", e.doseUnit == "mGy" ? *e.doseRpGy * 1000 : *e.doseRpGy,
                          e.doseUnit.c_str());
        }
        if (e.primaryDeg) writer.number("112011", "Positioner Primary Angle", *e.primaryDeg, "deg");
        if (e.secondaryDeg) writer.number("112012", "Positioner Secondary Angle", *e.secondaryDeg, "deg");
        if (e.fieldAreaM2) writer.number("113790", "Collimated Field Area", *e.fieldAreaM2, "m2");
        // Any material other than "Al" is written as copper. The minimum and maximum thickness are
        // both the given value.
        for (const auto& [material, mm] : e.filtersMm) {
            writer.open("113771", "X-Ray Filters");
            writer.code(DSRTypes::RT_contains, "113772", "X-Ray Filter Type", dcm("113650", "Strip filter"));
            writer.code(DSRTypes::RT_contains, "113757", "X-Ray Filter Material",
                        material == "Al" ? DSRCodedEntryValue("C-120F9", "SRT", "Aluminum or Aluminum compound")
                                         : DSRCodedEntryValue("C-127F9", "SRT", "Copper or Copper compound"));
            writer.number("113758", "X-Ray Filter Thickness Minimum", mm, "mm");
            writer.number("113773", "X-Ray Filter Thickness Maximum", mm, "mm");
            writer.close();
        }
        if (e.kvp) writer.number("113733", "KVP", *e.kvp, "kV");
        if (e.sourceDetectorMm) writer.number("113750", "Distance Source to Detector", *e.sourceDetectorMm, "mm");
        if (e.sourceIsocenterMm) writer.number("113748", "Distance Source to Isocenter", *e.sourceIsocenterMm, "mm");
        if (e.tableLongitudinalMm) writer.number("113751", "Table Longitudinal Position", *e.tableLongitudinalMm, "mm");
        if (e.tableLateralMm) writer.number("113752", "Table Lateral Position", *e.tableLateralMm, "mm");
        if (e.tableHeightMm) writer.number("113753", "Table Height Position", *e.tableHeightMm, "mm");
        writer.close();
    }
    document.setDeviceSerialNumber("0001");
    document.setSoftwareVersions("1.0");
    // completeDocument runs after the device and software values are set and before write, so they
    // end up in the dataset.
    document.completeDocument();
    DcmFileFormat file;
    const OFCondition written = document.write(*file.getDataset());
    if (written.bad()) throw std::runtime_error(std::string("dcmsr cannot write the document: ") + written.text());
    if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) throw std::runtime_error("cannot save " + path);
}

// A DICOM file that is not a structured report: a CT image's header.
inline void writeImageHeader(const std::string& path) {
    // Only the SOP class, instance UID, modality and patient name are set, with no document
    // content, so the reader meets a valid DICOM file of another class.
    DcmFileFormat file;
    DcmDataset& data = *file.getDataset();
    data.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    data.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5.6.7.8.9");
    data.putAndInsertString(DCM_Modality, "CT");
    data.putAndInsertString(DCM_PatientName, "Test^Image");
    if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) throw std::runtime_error("cannot save " + path);
}

}  // namespace velmora::testing
