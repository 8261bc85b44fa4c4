// The identity of a result file, written as the first line of the files that
// belong to it (the uncertainty file "NAME.ddat.unc.csv"), so that a reader can
// tell whether such a file belongs to the result beside it or to an earlier run:
//   # sha256=<64 hex digits>; bytes=1762046; angle_deg=30.0; ...; result=NAME.ddat
// The hash is that of the result file's bytes, as sha256sum prints it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/run_parameters.h"

namespace velmora {

inline constexpr const char* kUncertaintyFileSuffix = ".unc.csv";

// key=value pairs in the order they are written.
using IdentityFields = std::vector<std::pair<std::string, std::string>>;

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The hash and size of `resultBytes`, the run parameters (as the result file
// states them) and the result's name. More fields (for instance how the doses
// were estimated) may be appended before the line is formatted.
IdentityFields resultIdentity(const std::string& resultName, const RunParameters& parameters,
                              std::string_view resultBytes);

// "# key=value; key=value", without a line end.
std::string formatIdentityLine(const IdentityFields& fields);

// The fields of such a line (a CR or LF at its end is ignored); nothing when the
// line is not one.
std::optional<IdentityFields> parseIdentityLine(std::string_view line);

// The value of `key` (its first occurrence), or nothing.
std::optional<std::string> identityValue(const IdentityFields& fields, std::string_view key);

// Whether a file whose bytes are `fileBytes` begins with the identity of the
// result file whose bytes are `resultBytes` (same hash and size).
bool belongsToResult(std::string_view fileBytes, std::string_view resultBytes);

}  // namespace velmora
