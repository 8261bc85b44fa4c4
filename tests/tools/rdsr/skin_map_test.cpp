// The cumulative map on its own: how an engine map lands on the grid, sums of
// events, the standard error from the batches, the peak over 1 cm2, the areas
// above a dose and the isodose lines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/driver/parallel_run.h"
#include "tools/rdsr/skin_map.h"
#include "tools/rdsr/skin_map_plot.h"

namespace velmora::rdsr {
namespace {

MapGrid smallGrid(double bin = 0.2) {
    MapGrid grid;
    grid.binCm = bin;
    grid.headBins = static_cast<int>(std::lround(60 / bin));
    grid.leftBins = static_cast<int>(std::lround(50 / bin));
    grid.headMinCm = -30, grid.leftMinCm = -25;
    return grid;
}

BatchMaps constantBatches(double value) { return BatchMaps(kBatches, std::vector<double>(kEngineCells, value)); }

// A uniform engine map lands as the same value on every cell it covers
// whole, turned or not; the cells it does not reach stay 0.
TEST(Resampling, AUniformMapStaysUniform) {
    for (const double azimuth : {0.0, 30.0, -135.0}) {
        const MapGrid grid = smallGrid();
        CumulativeMap map(grid);
        map.add(resample(grid, Placement{{0, 0}, azimuth, 20.0, 0, 0}), constantBatches(1.0 / kBatches), 1.0);
        const std::vector<double> dose = map.total();
        const double c = std::cos(azimuth * M_PI / 180), s = std::sin(azimuth * M_PI / 180);
        for (int j = 0; j < grid.leftBins; ++j) {
            for (int i = 0; i < grid.headBins; ++i) {
                const double h = grid.headCentreCm(i), l = grid.leftCentreCm(j);
                const double along = h * c + l * s, across = -h * s + l * c;
                const double inside = std::min(std::min(along + 20, 20 - along), 20 - std::fabs(across));
                if (inside > 0.2) {
                    EXPECT_NEAR(dose[grid.index(i, j)], 1.0, 1e-6) << h << ", " << l;
                } else if (inside < -0.2) {
                    EXPECT_EQ(dose[grid.index(i, j)], 0.0) << h << ", " << l;
                }
            }
        }
    }
}

TEST(CumulativeMap, TheSameEventTwiceGivesExactlyTwiceItsMap) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    BatchMaps batches(kBatches, std::vector<double>(kEngineCells));
    for (auto& batch : batches) {
        for (double& v : batch) v = uniform(random);
    }
    const MapGrid grid = smallGrid();
    const Resampling resampling = resample(grid, Placement{{3.3, -1.7}, 41.0, 21.5, 12.0, 25.0});
    CumulativeMap once(grid), twice(grid);
    const std::vector<float> own = once.add(resampling, batches, 0.37);
    twice.add(resampling, batches, 0.37);
    twice.add(resampling, batches, 0.37);
    const std::vector<double> one = once.total(), two = twice.total();
    for (std::size_t c = 0; c < one.size(); ++c) {
        ASSERT_EQ(two[c], 2 * one[c]) << c;
        ASSERT_EQ(own[c], static_cast<float>(one[c])) << c;
    }
    EXPECT_EQ(twice.standardError(grid.index(150, 125)), 2 * once.standardError(grid.index(150, 125)));
}

// Batch b holds b everywhere: the standard error of the sum of 64 replicas is
// sqrt(64 s^2) with s^2 = 64 x 65 / 12, the sample variance of 0 ... 63.
TEST(CumulativeMap, StandardErrorFromTheBatchSpread) {
    BatchMaps batches(kBatches);
    for (int b = 0; b < kBatches; ++b) batches[b].assign(kEngineCells, static_cast<double>(b));
    const MapGrid grid = smallGrid();
    CumulativeMap map(grid);
    map.add(resample(grid, Placement{{0, 0}, 0, 20.0, 0, 0}), batches, 1.0);
    const std::size_t centre = grid.index(150, 125);
    EXPECT_NEAR(map.total()[centre], 63.0 * 64 / 2, 1e-9);
    EXPECT_NEAR(map.standardError(centre), std::sqrt(64.0 * 64 * 65 / 12), 1e-9);
}

TEST(Peak, IsTheLargestMeanOverOneSquareCentimetre) {
    const MapGrid grid = smallGrid();
    std::vector<double> dose(grid.cells(), 1.0);
    for (int j = 100; j < 105; ++j) {
        for (int i = 40; i < 45; ++i) dose[grid.index(i, j)] = 10.0;  // 1 x 1 cm at 10 Gy
    }
    dose[grid.index(200, 20)] = 30.0;  // a single bin: (30 + 24) / 25 over its square
    CumulativeMap none(grid);
    const Peak peak = findPeak(grid, dose, none);
    EXPECT_EQ(peak.squareBins, 5);
    EXPECT_DOUBLE_EQ(peak.doseGy, 10.0);
    EXPECT_DOUBLE_EQ(peak.binDoseGy, 30.0);
    EXPECT_NEAR(peak.position.headCm, -30 + 42.5 * 0.2, 1e-12);
    EXPECT_NEAR(peak.position.leftCm, -25 + 102.5 * 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(meanOverSquare(grid, dose, peak), 10.0);
    EXPECT_DOUBLE_EQ(areaAbove(grid, dose, 9.0), 1.0 + 0.04);
    EXPECT_DOUBLE_EQ(areaAbove(grid, dose, 31.0), 0.0);
}

// A dose rising linearly along the head axis: its isodose line at a level lies
// where the ramp reaches it.
TEST(Isodoses, FollowTheLevel) {
    const MapGrid grid = smallGrid(1.0);
    std::vector<double> dose(grid.cells());
    for (int j = 0; j < grid.leftBins; ++j) {
        for (int i = 0; i < grid.headBins; ++i) dose[grid.index(i, j)] = grid.headCentreCm(i) + 30;
    }
    const std::vector<Segment> segments = isodoseSegments(grid, dose, 12.25);
    ASSERT_EQ(segments.size(), static_cast<std::size_t>(grid.leftBins - 1));
    for (const Segment& s : segments) {
        EXPECT_NEAR(s.from.headCm, 12.25 - 30, 1e-12);
        EXPECT_NEAR(s.to.headCm, 12.25 - 30, 1e-12);
    }
}

}  // namespace
}  // namespace velmora::rdsr
