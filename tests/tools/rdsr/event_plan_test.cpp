// From an event to the engine's geometry and the map's placement: the
// calculator's incidence angle, the entry point and the engine bins under
// hand-computed patient points, the collimator's turn, the distances and air
// kerma, the statuses and the field's sources.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/source/photon_source.h"
#include "tools/rdsr/event_plan.h"
#include "tools/rdsr/skin_map.h"

namespace velmora::rdsr {
namespace {

constexpr double kRadians = M_PI / 180.0;

// The incidence-angle calculator's own worked examples (rounded to 0.1 degree).
TEST(IncidenceAngle, FollowsTheCalculatorsRule) {
    const struct {
        double primary, secondary, theta;
    } cases[] = {{0, 0, 0.0},      {30, 0, 30.0},   {0, 30, 30.0},  {30, 30, 41.4}, {30, 20, 35.5},
                 {45, 45, 60.0},   {60, -25, 63.1}, {-30, 20, 35.5}, {90, 0, 90.0}, {120, 0, -60.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(incidenceByCalculatorRule(c.primary, c.secondary), c.theta, 0.05)
            << c.primary << " / " << c.secondary;
    }
}

IrradiationEvent baseEvent() {
    IrradiationEvent e;
    e.number = 1;
    e.type = "Fluoroscopy";
    // 20 x 20 cm at the detector (110 cm) is 400 (63.5 / 110)^2 = 133.3 cm2 at the reference point.
    e.doseRpGy = 0.01, e.dapGyCm2 = 0.01 * 400 * std::pow(63.5 / 110, 2), e.kvpKv = 80;
    e.primaryAngleDeg = 0, e.secondaryAngleDeg = 0;
    e.sourceIsocenterCm = 78.5, e.sourceDetectorCm = 110;
    e.referencePoint = ReferencePoint{"113860", "15cm from Isocenter toward Source"};
    e.fieldAreaCm2 = 400;
    e.tableLongitudinalCm = 0, e.tableLateralCm = 0, e.tableHeightCm = 15;
    return e;
}

DeviceSettings belowIsocenter() {
    DeviceSettings s;
    s.heightConvention = HeightConvention::belowIsocenter;
    s.supportWaterEquivalentCm = 0;
    return s;
}

EventPlan planOf(const IrradiationEvent& event, const DeviceSettings& settings) {
    DoseReport report;
    report.events = {event};
    return planEvents(report, settings).front();
}

// A head-first supine patient, the table top 15 cm below the isocentre at the
// origin, each axis tilted by +-30 degrees. The central ray meets the skin
// 15 tan 30 = 8.660 cm from the isocentre's foot, on the side the tube is on;
// a point 5.05 cm further along the beam's horizontal direction lies in the
// engine's x bin of 25.05 cm (bin 251), and one 3.05 cm across it in |y| bin 31.
TEST(Placement, MatchesHandComputedPositionsForThirtyDegreesOnEachAxis) {
    const struct {
        double primary, secondary;
        double entryHead, entryLeft;  // hand-computed
        double azimuth;
        double alongHead, alongLeft;  // unit vector of the beam's horizontal direction
    } cases[] = {
        {30, 0, 0, -8.6603, 90, 0, 1},    // LAO: tube on the patient's right, beam toward the left
        {-30, 0, 0, 8.6603, -90, 0, -1},  // RAO
        {0, 30, -8.6603, 0, 0, 1, 0},     // cranial: tube toward the feet
        {0, -30, 8.6603, 0, 180, -1, 0},  // caudal
    };
    for (const auto& c : cases) {
        IrradiationEvent event = baseEvent();
        event.primaryAngleDeg = c.primary, event.secondaryAngleDeg = c.secondary;
        const EventPlan plan = planOf(event, belowIsocenter());
        ASSERT_TRUE(plan.used) << plan.status;
        EXPECT_NEAR(plan.incidenceDeg, 30, 1e-3);
        EXPECT_NEAR(std::remainder(plan.azimuthDeg - c.azimuth, 360.0), 0, 1e-9);
        EXPECT_NEAR(plan.fieldTurnDeg, 0, 1e-9);
        EXPECT_NEAR(plan.entry.headCm, c.entryHead, 1e-4);
        EXPECT_NEAR(plan.entry.leftCm, c.entryLeft, 1e-4);

        const Placement placement{plan.entry, plan.azimuthDeg, 20.0, plan.fieldTurnDeg, plan.incidenceDeg};
        const auto at = [&](double along, double across) {
            // across: turned +90 degrees from the beam's direction in (head, left)
            return engineBinAt(placement, PatientPoint{c.entryHead + along * c.alongHead - across * c.alongLeft,
                                                       c.entryLeft + along * c.alongLeft + across * c.alongHead});
        };
        EXPECT_EQ(at(0.05, 0.05), std::make_pair(201, 1));
        EXPECT_EQ(at(5.05, 0.05), std::make_pair(251, 1));
        EXPECT_EQ(at(-5.05, 0.05), std::make_pair(150, 1));
        EXPECT_EQ(at(0.05, 3.05), std::make_pair(201, 31));
        EXPECT_EQ(at(0.05, -3.05), std::make_pair(201, 31));
        EXPECT_FALSE(at(20.05, 0.05).has_value());  // beyond the engine's 40 cm
    }
}

// The collimator's square seen on the skin. At LAO 30, cranial 20 the
// detector's row axis (the left axis turned with the C-arm) makes 36.05
// degrees with the engine's in-plane side; near normal incidence the turn
// puts the square back on the patient's axes whatever the azimuth.
TEST(Placement, TurnsTheSquareOntoTheCollimatorsAxes) {
    EXPECT_NEAR(fieldTurnDeg(30, 20, PatientOrientation::headFirstSupine), 36.05, 0.01);
    for (const auto& [primary, secondary] : {std::pair{0.2, -0.3}, std::pair{-0.1, 0.4}, std::pair{1.0, 1.0}}) {
        const double azimuth = azimuthDeg(beamDirection(primary, secondary));
        const double turn = fieldTurnDeg(primary, secondary, PatientOrientation::headFirstSupine);
        EXPECT_NEAR(std::remainder(azimuth + turn, 90.0), 0, 0.05) << primary << " / " << secondary;
    }
}

// The corners of the true field (the detector's square projected from the
// focus onto the skin) land on the corners of the engine's square, up to the
// keystone that a flat map cannot turn (a few millimetres for 10 cm at 35 deg).
TEST(Placement, TheCollimatorsCornersLandOnTheEnginesCorners) {
    const double primary = 30, secondary = 20, fsd = 60, fid = 100, field = 12;
    const BeamDirection d = beamDirection(primary, secondary);
    const double theta = std::acos(d.anterior) / kRadians;
    const double azimuth = azimuthDeg(d);
    // The engine's own footprint of its square, from its source (z = 0 is the skin).
    const BeamGeometry beam{static_cast<float>(theta * kRadians), static_cast<float>(fid), static_cast<float>(fsd),
                            static_cast<float>(field)};
    std::vector<std::pair<double, double>> engineCorners;
    for (const float r1 : {0.0f, 1.0f}) {
        const PhotonState corner = startPhotonFrom(beam, 50.0f, r1, 1.0f);
        engineCorners.emplace_back(corner.x, corner.y);
    }
    const auto nearestCorner = [&](double turn) {
        const Placement placement{PatientPoint{0, 0}, azimuth, 20.0, turn, theta};
        // The focus above the entry point (the skin plane is anterior = 0) and the
        // detector's axes: the left and head axes turned with the C-arm.
        const double a = primary * kRadians, b = secondary * kRadians;
        const double focus[3] = {-fsd * d.left, -fsd * d.head, -fsd * d.anterior};
        const double row[3] = {std::cos(a), -std::sin(a) * std::sin(b), -std::sin(a) * std::cos(b)};
        const double col[3] = {0, std::cos(b), -std::sin(b)};
        double worst = 0;
        for (const double su : {-0.5, 0.5}) {
            for (const double sv : {-0.5, 0.5}) {
                double corner[3];
                for (int k = 0; k < 3; ++k) {
                    const double dk = k == 0 ? d.left : k == 1 ? d.head : d.anterior;
                    corner[k] = focus[k] + fid * dk + field * (su * row[k] + sv * col[k]);
                }
                const double t = -focus[2] / (corner[2] - focus[2]);
                const PatientPoint skin{focus[1] + t * (corner[1] - focus[1]), focus[0] + t * (corner[0] - focus[0])};
                // Where the map takes the corner from, in the engine's (x, |y|).
                const auto bin = engineBinAt(placement, skin);
                if (!bin) return 1e9;
                const double x = (bin->first - 0.5) * 0.1, y = (bin->second - 0.5) * 0.1;
                double nearest = 1e9;
                for (const auto& [ex, ey] : engineCorners) nearest = std::min(nearest, std::hypot(x - ex, y - ey));
                worst = std::max(worst, nearest);
            }
        }
        return worst;
    };
    const double turn = fieldTurnDeg(primary, secondary, PatientOrientation::headFirstSupine);
    EXPECT_LT(nearestCorner(turn), 0.4);
    EXPECT_GT(nearestCorner(-turn), 1.5);  // the test tells a wrong turn
    EXPECT_GT(nearestCorner(0), 1.5);
}

// The table carries the patient: where the isocentre's foot lands for a table
// moved 10 cm along and 5 cm across, in each orientation.
TEST(Placement, TableTravelMovesTheIsocentreTheOtherWayOnThePatient) {
    DeviceSettings settings;
    const struct {
        PatientOrientation orientation;
        double head, left;
    } cases[] = {{PatientOrientation::headFirstSupine, -10, -5},
                 {PatientOrientation::feetFirstSupine, 10, 5},
                 {PatientOrientation::headFirstProne, -10, 5},
                 {PatientOrientation::feetFirstProne, 10, -5}};
    for (const auto& c : cases) {
        const PatientPoint foot = isocenterFoot(10, 5, c.orientation, settings);
        EXPECT_EQ(foot.headCm, c.head) << orientationName(c.orientation);
        EXPECT_EQ(foot.leftCm, c.left) << orientationName(c.orientation);
    }
    settings.longitudinalDirection = -1;
    settings.lateralDirection = -1;
    const PatientPoint reversed = isocenterFoot(10, 5, PatientOrientation::headFirstSupine, settings);
    EXPECT_EQ(reversed.headCm, 10);
    EXPECT_EQ(reversed.leftCm, 5);
}

// LAO 30 with the table top 15 cm below the isocentre, 78.5 cm from the
// focus, and 1 cm of water-equivalent support: the skin lies
// 78.5 - 15 / cos 30 = 61.1795 cm from the focus, the support's outer face
// 60.0248 cm; the reference point (15 cm toward the focus) at 63.5 cm.
TEST(EventGeometry, DistancesAndAirKermaFollowTheInverseSquareLaw) {
    IrradiationEvent event = baseEvent();
    event.primaryAngleDeg = 30;
    DeviceSettings settings = belowIsocenter();
    settings.supportWaterEquivalentCm = 1.0;
    const EventPlan plan = planOf(event, settings);
    ASSERT_TRUE(plan.used);
    const double c = std::cos(30 * kRadians);
    EXPECT_NEAR(plan.fsdSkinCm, 78.5 - 15 / c, 1e-9);
    EXPECT_NEAR(plan.fsdEngineCm, 78.5 - 16 / c, 1e-9);
    EXPECT_NEAR(plan.fsdEngineCm, 60.0248, 1e-4);
    EXPECT_NEAR(plan.referenceDistanceCm, 63.5, 1e-12);
    EXPECT_NEAR(plan.airKermaAtFsdGy, 0.01 * std::pow(63.5 / (78.5 - 16 / c), 2), 1e-15);
    EXPECT_EQ(plan.fieldSource, "collimated field area 400 cm2");
    EXPECT_NEAR(plan.fieldAtDetectorCm, 20, 1e-12);

    // A report that words its reference point, and a mattress lifting the skin.
    event.referencePoint = ReferencePoint{"", "530 mm from tube focus towards detector"};
    settings.mattressCm = 4;
    const EventPlan worded = planOf(event, settings);
    EXPECT_NEAR(worded.referenceDistanceCm, 53.0, 1e-12);
    EXPECT_NEAR(worded.skinBelowIsocenterCm, 11, 1e-12);
}

TEST(EventGeometry, TableHeightConventions) {
    IrradiationEvent event = baseEvent();
    event.tableHeightCm = 93.5;
    DoseReport report;
    report.manufacturer = "Philips Medical Systems";
    report.isocenterHeightCm = 106.5;
    report.events = {event};
    DeviceSettings settings;  // auto: Philips reports the height above the floor
    EXPECT_NEAR(planEvents(report, settings)[0].skinBelowIsocenterCm, 13.0, 1e-12);
    report.isocenterHeightCm.reset();
    settings.isocenterHeightCm = 110;
    EXPECT_NEAR(planEvents(report, settings)[0].skinBelowIsocenterCm, 16.5, 1e-12);
    report.manufacturer = "Acme";  // unknown maker: the fixed depth
    EXPECT_NEAR(planEvents(report, settings)[0].skinBelowIsocenterCm, 15.0, 1e-12);
    settings.heightConvention = HeightConvention::belowIsocenter;
    settings.heightOffsetCm = -80;
    EXPECT_NEAR(planEvents(report, settings)[0].skinBelowIsocenterCm, 13.5, 1e-12);
}

TEST(EventStatus, ProjectionsTheFlatPhantomCannotTake) {
    const struct {
        double primary, secondary;
        const char* orientation;
        const char* status;
    } cases[] = {
        {59.5, 0, "", "used"},
        {60.5, 0, "", "skipped: lateral projection (incidence 60.5 deg, beyond 60 deg of the flat phantom)"},
        {89.9, 0, "", "skipped: lateral projection (incidence 89.9 deg, beyond 60 deg of the flat phantom)"},
        {90.3, 0, "", "skipped: lateral projection (incidence 90.3 deg, beyond 60 deg of the flat phantom)"},
        {180, 0, "", "skipped: over-table projection (180 deg / 0 deg)"},
        {6, 183, "", "skipped: over-table projection (6 deg / 183 deg)"},
        {180, 0, "prone", "used"},  // the tube above a prone patient's back is below the front
        {0, 0, "prone", "skipped: over-table projection (0 deg / 0 deg)"},
    };
    for (const auto& c : cases) {
        IrradiationEvent event = baseEvent();
        event.primaryAngleDeg = c.primary, event.secondaryAngleDeg = c.secondary;
        event.patientOrientationModifier = c.orientation;
        EXPECT_EQ(planOf(event, belowIsocenter()).status, c.status) << c.primary << " / " << c.secondary;
    }
}

TEST(EventStatus, EventsWithoutWhatTheChainNeeds) {
    const auto status = [](auto&& change) {
        IrradiationEvent event = baseEvent();
        change(event);
        return planOf(event, belowIsocenter()).status;
    };
    EXPECT_EQ(status([](IrradiationEvent& e) { e.doseRpGy.reset(); }), "skipped: no dose (RP)");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.doseRpGy = 0; }), "skipped: dose 0");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.kvpKv.reset(); }), "skipped: no kVp");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.kvpKv = 160; }).rfind("skipped: beam outside the spectrum model", 0),
              0u);
    EXPECT_EQ(status([](IrradiationEvent& e) { e.secondaryAngleDeg.reset(); }), "skipped: no angles");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.primaryEndAngleDeg = 40; }),
              "skipped: rotational acquisition (0 deg to 40 deg)");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.tableHeadTiltDeg = 10; }), "skipped: table tilted or turned");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.sourceIsocenterCm.reset(); }),
              "skipped: no source-to-isocentre distance");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.sourceDetectorCm.reset(); }),
              "skipped: no source-to-detector distance");
    EXPECT_EQ(status([](IrradiationEvent& e) { e.tableHeightCm = -2; }).rfind("skipped: skin at or above", 0), 0u);
    EXPECT_EQ(status([](IrradiationEvent& e) {
                  e.filters = {FilterRecord{"Gold", "Strip filter", 0.1, 0.1}};
              }),
              "skipped: filter not modelled (Gold, 0.1 mm)");
    EXPECT_EQ(status([](IrradiationEvent& e) {
                  e.fieldAreaCm2.reset();
                  e.dapGyCm2.reset();
              }),
              "skipped: no field (no collimated field, shutters, detector format or DAP)");
}

// The field comes from the first source the event carries that agrees with
// its DAP: DAP / Dose (RP) is the field's area at the reference point, here
// 4 Gy cm2 / 0.01 Gy = 400 cm2 at 63.5 cm, 20 x 110 / 63.5 = 34.65 cm at the detector.
TEST(EventField, SourcesInOrderCheckedAgainstTheDap) {
    const double dapSide = 20.0 * 110 / 63.5;
    const auto fieldOf = [](auto&& change) {
        IrradiationEvent event = baseEvent();
        event.fieldAreaCm2.reset();
        event.dapGyCm2 = 4.0;
        change(event);
        const EventPlan plan = planOf(event, belowIsocenter());
        return std::make_pair(plan.fieldAtDetectorCm, plan.fieldSource);
    };
    const auto [fromDap, dapSource] = fieldOf([](IrradiationEvent&) {});
    EXPECT_NEAR(fromDap, dapSide, 1e-9);
    EXPECT_EQ(dapSource, "DAP / Dose (RP) at the reference point");

    const auto [fromArea, areaSource] = fieldOf([](IrradiationEvent& e) {
        e.fieldHeightCm = 80, e.fieldWidthCm = 60;  // 4 times the DAP's area: not this beam
        e.fieldAreaCm2 = 1100;
    });
    EXPECT_NEAR(fromArea, std::sqrt(1100.0), 1e-9);
    EXPECT_EQ(areaSource,
              "collimated field area 1100 cm2 (collimated field 60 x 80 cm ignored: 4 times the area of DAP / Dose (RP))");

    const auto [fromShutters, shutterSource] = fieldOf([](IrradiationEvent& e) {
        e.shutters = Shutters{20, 20, 15, 15};  // 40 x 30 cm, clipped by a 38 x 30 cm detector
        e.detectorFieldXCm = 38, e.detectorFieldYCm = 30;
    });
    EXPECT_NEAR(fromShutters, std::sqrt(38.0 * 30), 1e-9);
    EXPECT_EQ(shutterSource, "shutters 38 x 30 cm");

    const auto [fromFormat, formatSource] = fieldOf([](IrradiationEvent& e) {
        e.dapGyCm2.reset();
        e.detectorDiagonalCm = 48;
    });
    EXPECT_NEAR(fromFormat, 48 / std::sqrt(2.0), 1e-9);
    EXPECT_EQ(formatSource, "detector format 48 cm diagonal");
}

}  // namespace
}  // namespace velmora::rdsr
