// The engine's spectrum: the reader of "B_TUBEX.dat" and the allocation of
// histories to bins live with the exchange formats, since the front end checks
// a spectrum before it starts the engine.
#pragma once

#include "formats/spectrum_file.h"
