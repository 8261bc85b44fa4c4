// The patient support the events run with: a water-equivalent slab in contact
// with the skin, or the support layers (and the phantom) of a geometry file
// made of the engine's materials (carbon fibre, foams, air gaps, ...).
#pragma once

#include <string>

#include "tools/rdsr/device_settings.h"

namespace velmora::rdsr {

// Reads the geometry file of a "geometry" support into the settings; nothing
// for a water slab. Throws InputError naming the file, line and key.
void loadSupportGeometry(DeviceSettings& settings);

// From the support's outer face, where the engine's FSD ends, to the skin (cm):
// the slab's thickness, or the layers' thicknesses added as the engine adds them.
double supportThicknessCm(const DeviceSettings& settings);

// "water-equivalent slab 1 cm" or the layers, for the outputs.
std::string supportDescription(const DeviceSettings& settings);

// What tells two supports apart in a run's key.
std::string supportIdentity(const DeviceSettings& settings);

}  // namespace velmora::rdsr
