// From a report's irradiation event to what the engine runs and where its map
// lies on the patient: the event's status (used, or skipped with its reason),
// the values taken from the device settings where the report is silent (each
// with its source), the beam, the incidence angle and azimuth, the distances,
// the air kerma at the engine's focus-to-surface distance and the entry point.
//
// Frames. The patient frame lies in the skin that rests on the table top (the
// back of a supine patient): `head` along the patient toward the head, `left`
// across toward the patient's left, in cm. The beam's direction from focus to
// detector in the patient frame follows the positioner angles as the
// incidence-angle calculator takes them: with the primary angle alpha (LAO
// positive) and the secondary angle beta (cranial positive) it is
// (left, head, anterior) = (sin alpha, cos alpha sin beta, cos alpha cos beta);
// at 0/0 the beam runs from the table up through the back. The engine's x axis
// (in the plane of incidence, away from the focus's side) is the beam's
// horizontal direction on the skin; its y axis lies across it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/rdsr/device_settings.h"
#include "tools/rdsr/irradiation_event.h"

namespace velmora::rdsr {

// The incidence angle of the central ray on the phantom surface in degrees,
// by the incidence-angle calculator's rule: with its constant 3.14159,
// theta = atan(sqrt(sin^2 alpha + (cos alpha sin beta)^2) / (cos beta cos alpha)),
// the principal value (negative when the cosine product is).
double incidenceByCalculatorRule(double primaryDeg, double secondaryDeg);

// The central ray's unit direction (focus to detector) in the patient frame.
struct BeamDirection {
    double left = 0, head = 0, anterior = 0;
};
BeamDirection beamDirection(double primaryDeg, double secondaryDeg);

// Upward component of the beam in the room for a patient lying as `orientation`
// says: positive when the tube is below the table.
double upwardComponent(const BeamDirection& direction, PatientOrientation orientation);

// The azimuth of the beam's horizontal direction in the patient frame, degrees
// from the head axis toward the left axis (0 for a beam without one).
double azimuthDeg(const BeamDirection& direction);

// The turn of the collimated square about the central ray, from the engine's
// square (its sides in and across the plane of incidence) to the detector's
// (its sides the patient's axes turned with the C-arm: the calculator's
// direction is the normal's turned by the primary angle about the head axis,
// then by the secondary angle about the left axis), in degrees, -45 ... 45.
// 0 for a beam tilted about one axis only; near normal incidence it turns the
// square back onto the patient's axes whatever the azimuth.
double fieldTurnDeg(double primaryDeg, double secondaryDeg, PatientOrientation orientation);

// Where the isocentre's foot (the point of the skin plane straight below it)
// lies in the patient frame for a table at (longitudinal, lateral) cm, up to the
// frame's origin: the table carries the patient, so moving the table toward the
// patient's head moves the isocentre toward the feet.
struct PatientPoint {
    double headCm = 0, leftCm = 0;
};
PatientPoint isocenterFoot(double longitudinalCm, double lateralCm, PatientOrientation orientation,
                           const DeviceSettings& settings);

// The central ray's entry into the skin plane `depthCm` below the isocentre:
// the isocentre's foot shifted against the beam's horizontal direction by
// depth tan(theta).
PatientPoint entryPoint(const PatientPoint& isocenterFoot, double depthCm, double incidenceDeg, double azimuthDeg);

// The beam an event runs: X-TUBEX's model at the event's kVp behind the tube's
// inherent filtration and the event's filters.
struct EventBeam {
    double kvpKv = 0;
    double aluminiumMm = 0;  // inherent + added
    double copperMm = 0;
    std::string extraFilter;  // one of X-TUBEX's extra filters, or empty
    double extraFilterMm = 0;
    double anodeAngleDeg = 12;
};

struct EventPlan {
    int number = 0;
    bool used = false;
    std::string status;  // "used" or "skipped: REASON"

    // Values and where they came from ("report", "setting", ...), for events.csv.
    PatientOrientation orientation = PatientOrientation::headFirstSupine;
    std::string orientationSource;
    EventBeam beam;
    double incidenceDeg = 0, azimuthDeg = 0, fieldTurnDeg = 0;
    double sourceIsocenterCm = 0, sourceDetectorCm = 0;
    std::string sourceIsocenterSource, sourceDetectorSource;
    double fieldAtDetectorCm = 0;  // side of the square field at the detector
    std::string fieldSource;
    double skinBelowIsocenterCm = 0;
    std::string heightSource;
    double referenceDistanceCm = 0;  // focus to the reference point
    std::string referenceSource;
    double fsdSkinCm = 0;    // focus to the skin along the central ray
    double fsdEngineCm = 0;  // focus to the support's outer face: the engine's FSD
    double airKermaAtFsdGy = 0;  // free-in-air kerma at the engine's FSD
    PatientPoint isocenter;  // the isocentre's foot, in the frame of the first used event
    PatientPoint entry;      // central ray's entry into the skin, same frame
    std::string tableSource;
};

// Plans every event of the report in its order. The patient frame's origin is
// the isocentre's foot at the first used event.
std::vector<EventPlan> planEvents(const DoseReport& report, const DeviceSettings& settings);

// The reasons of the skipped events and how many of each, in order of first appearance.
std::vector<std::pair<std::string, int>> skipReasons(const std::vector<EventPlan>& plans);

}  // namespace velmora::rdsr
