// Fuzzes velmora-sweep's reader of the progress file, line by line as the
// sweep reads it: the header of another sweep ends in an InputError on line 1;
// every other line is kept as a record of a point of the sweep, at most once,
// or refused with its own line number; a record kept writes and reads back as
// itself.
#include <cmath>
#include <set>
#include <string>

#include "formats/input_error.h"
#include "fuzz_common.h"
#include "tools/sweep/progress_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::sweep;
    // The sweep of the seeds in corpus/progress_file_fuzzer.
    const ProgressHeader expected{std::string(64, 'a'), std::string(64, 'b'), "velmora-sweep 0.1 (fuzz)", 4,
                                  "2024-01-01T00:00:00Z"};
    const RecordCheck finite = [](const PointRecord& record) -> std::string {
        for (const RegionTally* region : {&record.surface, &record.layer}) {
            for (const auto& component : region->keV) {
                for (double keV : component) {
                    if (!std::isfinite(keV) || keV < 0) return "a batch sum is not finite";
                }
            }
        }
        return "";
    };
    const std::string_view bytes = fuzz::bytesOf(data, size);
    ProgressReader reader("progress.jsonl", expected, finite);
    int number = 0;
    try {
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
            ++number;
            reader.take(bytes.substr(start, end - start), number);
            start = end + 1;
        }
    } catch (const InputError& error) {
        fuzz::require(error.line() == 1 && !reader.headerFound());
        return 0;
    }
    // A first line is the header or ends in the InputError above.
    if (!reader.headerFound()) {
        fuzz::require(number == 0);
        return 0;
    }
    std::set<int> points, lines;
    for (const PointRecord& record : reader.records()) {
        fuzz::require(record.index >= 0 && record.index < expected.points);
        fuzz::require(points.insert(record.index).second);
        const PointRecord back =
            parseRecordLine(recordLine(record, expected.sweepId()), expected.sweepId(), "progress.jsonl", 2);
        fuzz::require(back.index == record.index && back.histories == record.histories &&
                      back.rounds == record.rounds && back.surface.keV == record.surface.keV &&
                      back.layer.keV == record.layer.keV);
    }
    for (const RefusedLine& refused : reader.refused()) {
        fuzz::require(refused.line >= 2 && refused.line <= number && !refused.reason.empty());
        fuzz::require(lines.insert(refused.line).second);
    }
    fuzz::require(reader.records().size() + reader.refused().size() == static_cast<std::size_t>(number - 1));
    return 0;
}
