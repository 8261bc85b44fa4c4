// Writes a valid result file, a field on the central row, as the seed of the
// viewer's fuzz target (too large to keep in the sources).
#include <cstdio>
#include <vector>

#include "formats/result_file.h"
#include "formats/text_file.h"

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 2) return 2;
    std::vector<float> primary(kResultCellsPerComponent, 0.0f), scatter(kResultCellsPerComponent, 0.0f);
    for (int ix = 150; ix <= 250; ++ix) {
        for (int iy = 1; iy <= 50; ++iy) {
            primary[(ix - 1) * kResultYBins + (iy - 1)] = 0.9f + 0.001f * ix;
            scatter[(ix - 1) * kResultYBins + (iy - 1)] = 0.3f - 0.002f * iy;
        }
    }
    ResultFileContents contents;
    for (int i = 0; i < kSpectrumHeaderLines; ++i) contents.spectrumHeader[i] = "seed line " + std::to_string(i + 1);
    contents.parameters = RunParameters{30.0f, 100.0f, 55.0f, 20.0f, 1.5f, 1.0e7f, std::string(30, ' ')};
    contents.primary = primary;
    contents.scatter = scatter;
    contents.airKerma = 1.0e-9f;
    writeFileAtomically(argv[1], formatResultFile(contents));
    return 0;
}
