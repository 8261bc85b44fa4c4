// Writes the dose-report fuzzer's seed: a report of three events made with
// DCMTK's dcmsr, as the reader's tests write it.
#include <cstdio>

#include "tests/tools/rdsr/synthetic_report.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    velmora::testing::SyntheticEvent normal;
    normal.doseRpGy = 0.0012, normal.dapGyM2 = 3.6e-5, normal.kvp = 80, normal.primaryDeg = 0,
    normal.secondaryDeg = 0, normal.sourceIsocenterMm = 785, normal.sourceDetectorMm = 1100,
    normal.fieldAreaM2 = 0.04, normal.tableLongitudinalMm = 10, normal.tableLateralMm = -20,
    normal.tableHeightMm = 150, normal.filtersMm = {{"Al", 1.0}, {"Cu", 0.1}};
    velmora::testing::SyntheticEvent oblique = normal;
    oblique.doseRpGy = 0.0025, oblique.doseUnit = "mGy", oblique.primaryDeg = 30, oblique.secondaryDeg = 20;
    velmora::testing::SyntheticReport report;
    report.events = {normal, oblique};
    velmora::testing::writeSyntheticReport(argv[1], report);
    return 0;
}
