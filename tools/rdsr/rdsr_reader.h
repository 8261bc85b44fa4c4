// The X-ray radiation dose report (DICOM SR, TID 10001/10003) read with DCMTK
// into plain records. The only place that knows DICOM.
//
// The file is parsed by dcmdata and its content tree walked item by item, so
// that a report which breaks the SR standard (missing relationship types,
// by-value references where none are allowed, empty numeric values) is still
// read; how it departs from the standard is reported in readerNotes, with
// dcmsr's own verdict on the document. Concepts are matched by code value and
// coding scheme, never by their meaning text, and numbers are converted by
// their unit code (report_units.h).
#pragma once

#include <string>

#include "tools/rdsr/irradiation_event.h"

namespace velmora::rdsr {

// Reads the report; throws velmora::InputError naming the file and what is
// missing when it is not a DICOM file, not a structured report, not an X-ray
// radiation dose report, or holds no irradiation event.
DoseReport readDoseReport(const std::string& path);

}  // namespace velmora::rdsr
