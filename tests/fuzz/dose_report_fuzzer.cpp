// Fuzzes velmora-rdsr's reader of the exam's dose report (DICOM SR, read with
// DCMTK) and the planning of its events: every input ends in a report with at
// least one event, whose texts are printable UTF-8 and whose numbers are
// finite, and whose plans are used (with finite geometry) or skipped with a
// reason; or in an InputError naming the file.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "formats/input_error.h"
#include "fuzz_common.h"
#include "tools/rdsr/event_plan.h"
#include "tools/rdsr/rdsr_reader.h"

namespace {

// Walks one UTF-8 sequence at a time, taking its length from the lead byte; a stray continuation
// byte or a longer lead gives length 0 and fails. Example: 0xC3 0xA9 has 0xC3 >> 5 == 6, so length
// 2, and 0xA9 >> 6 == 2 passes.
bool printableUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        const int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        // The sequence is 2 bytes long here, so text[i + 1] exists; 0xC2 before a byte below 0xA0
        // encodes U+0080 to U+009F, the C1 controls.
        if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
        i += length;
    }
    return true;
}

// An absent value passes; only a present NaN or infinity fails.
bool finite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::rdsr;
    // Built once per process, with the process id so parallel fuzzing processes write separate
    // files.
    static const std::string path = "/tmp/dose-report-fuzz-" + std::to_string(getpid()) + ".dcm";
    // The reader takes a path, so the bytes go to a file first; trunc drops a longer earlier
    // input, and the temporary stream closes before the read.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    try {
        const DoseReport report = readDoseReport(path);
        fuzz::require(!report.events.empty());
        for (const std::string& note : report.readerNotes) fuzz::require(printableUtf8(note));
        for (const std::string* text : {&report.manufacturer, &report.model, &report.characterSet,
                                        &report.observerModel, &report.studyDate}) {
            fuzz::require(printableUtf8(*text));
        }
        for (const IrradiationEvent& e : report.events) {
            for (const std::string* text : {&e.uid, &e.started, &e.type, &e.plane, &e.protocol}) {
                fuzz::require(printableUtf8(*text));
            }
            for (const auto& value : {e.doseRpGy, e.dapGyCm2, e.kvpKv, e.primaryAngleDeg, e.secondaryAngleDeg,
                                      e.sourceIsocenterCm, e.sourceDetectorCm, e.fieldAreaCm2, e.tableHeightCm}) {
                fuzz::require(finite(value));
            }
        }
        // rfind at position 0 is a prefix test for "skipped: ".
        for (const EventPlan& plan : planEvents(report, DeviceSettings{})) {
            fuzz::require(plan.status == "used" || plan.status.rfind("skipped: ", 0) == 0);
            fuzz::require(printableUtf8(plan.status) && printableUtf8(plan.fieldSource));
            if (!plan.used) continue;
            for (double v : {plan.incidenceDeg, plan.azimuthDeg, plan.fieldTurnDeg, plan.fsdEngineCm,
                             plan.fieldAtDetectorCm, plan.airKermaAtFsdGy, plan.entry.headCm, plan.entry.leftCm}) {
                fuzz::require(std::isfinite(v));
            }
            fuzz::require(plan.fsdEngineCm > 0 && plan.fieldAtDetectorCm > 0 && plan.airKermaAtFsdGy > 0);
        }
    } catch (const InputError& error) {
        // The reader was given the temporary path, so its errors must name that path.
        fuzz::require(error.file() == path && printableUtf8(error.reason()));
    }
    return 0;
}
