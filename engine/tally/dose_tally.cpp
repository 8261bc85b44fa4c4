/*
 * Carries out the tally's bulk steps and its air kerma normalisation. Cells filled by deposit may
 * be merged with add or mirrored. normalise then turns keV per cell into dose per Gy of air kerma,
 * the divisor coming from summing addBinToAirKerma over bins and passing the total through
 * finishAirKerma.
 */
#include "engine/tally/dose_tally.h"

#include <algorithm>

namespace velmora {

namespace {
constexpr float kKeVPerGramToGy = 1.602e-13f;
}  // namespace

// The cell holds 0.01 cm2 times thickness times density in grams, times 1000 for mg: 0.2 cm of
// water gives 2 mg.
DoseTally::DoseTally(float couchThickness, float layerThicknessCm, float massDensity)
    : couchThickness_(couchThickness),
      layerThickness_(layerThicknessCm),
      cellMassMg_(static_cast<float>(10.0 * layerThicknessCm * massDensity)),  // 0.1 x 0.1 cm, mg
      slabBottom_(static_cast<double>(couchThickness) + static_cast<double>(layerThicknessCm)),
      cells_(2 * kCellsPerComponent, 0.0f) {}

void DoseTally::clear() { std::fill(cells_.begin(), cells_.end(), 0.0f); }

// For example, 1 keV in a 2 mg cell becomes 8.01e-11 Gy before the division by air kerma.
void DoseTally::normalise(float airKermaGy) {
    for (float& cell : cells_) {
        cell = static_cast<float>(static_cast<double>(cell) * kKeVToGyPerMg / cellMassMg_);
    }
    for (float& cell : cells_) {
        cell = static_cast<float>(static_cast<double>(cell) / airKermaGy);
    }
}

// The loop stops at bin 200 because each swap exchanges a pair; running on to 400 would undo it.
void DoseTally::mirrorInX() {
    for (int component = 1; component <= 2; ++component) {
        for (int xBin = 1; xBin <= kXBins / 2; ++xBin) {
            for (int yBin = 1; yBin <= kYBins; ++yBin) {
                std::swap(cells_[index(component, xBin, yBin)], cells_[index(component, kXBins + 1 - xBin, yBin)]);
            }
        }
    }
}

// Both tallies hold two components of the same size; each sum is formed in double, then rounded.
void DoseTally::add(const DoseTally& other) {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        cells_[i] = static_cast<float>(static_cast<double>(cells_[i]) + other.cells_[i]);
    }
}

float addBinToAirKerma(float airKerma, float coefficient, std::int64_t historiesInBin, float binEnergyKeV) {
    return static_cast<float>(static_cast<double>(coefficient) * static_cast<double>(historiesInBin) *
                                  binEnergyKeV +
                              airKerma);
}

float finishAirKerma(float airKermaSum, float fieldSize, float fid, float fsd) {
    // An FID of 100 and an FSD of 50 give an inverse-square factor of 4.
    const double halfFieldArea = static_cast<double>(0.5f) * fieldSize * fieldSize;
    const double inverseSquare = (static_cast<double>(fid) / fsd) * (static_cast<double>(fid) / fsd);
    return static_cast<float>(static_cast<double>(airKermaSum) / halfFieldArea * inverseSquare *
                              static_cast<double>(kKeVPerGramToGy));
}

}  // namespace velmora
