// Units of the dose report's numbers: the factor that turns a value in the unit
// a file names into the unit the records hold. Files spell units in many ways
// (UCUM and not: "Gy.m2", "Gym2", "dGy.cm2", "uA.s", "{pulse}/s", "deg"), so
// each quantity accepts the spellings that mean the same thing and nothing else.
#pragma once

#include <optional>
#include <string_view>

namespace velmora::rdsr {

enum class Quantity {
    airKerma,       // to Gy
    doseArea,       // to Gy cm2
    length,         // to cm
    area,           // to cm2
    angle,          // to degrees
    time,           // to s
    voltage,        // to kV
    current,        // to mA
    chargeMas,      // to mAs
    rate,           // to 1/s
    count,          // dimensionless
};

// The factor from `unitCode` to the record's unit, or nothing when the code is
// not a unit of that quantity (then the value must not be used).
std::optional<double> unitFactor(Quantity quantity, std::string_view unitCode);

// The record's unit of a quantity, as the outputs name it ("Gy", "Gy cm2", ...).
const char* recordUnit(Quantity quantity);

}  // namespace velmora::rdsr
