/*
 * Computes a SHA-256 fingerprint of a result file's bytes and builds, writes and reads the "#
 * key=value; ..." identity line that ties a companion file to that result. resultIdentity gathers
 * the hash, the byte count and the run parameters into ordered pairs, and formatIdentityLine joins
 * them into one line. parseIdentityLine splits such a line back into pairs. belongsToResult parses
 * a file's first line and compares its "bytes" and "sha256" values with the size and hash of the
 * result's current bytes.
 */
#include "formats/result_identity.h"

#include <nettle/sha2.h>

#include <cstdint>

#include "formats/number_patterns.h"

namespace velmora {

// Hashes all bytes in one update, then writes each digest byte as two lower-case hex digits, high
// nibble first: 0xA3 becomes "a3".
std::string sha256Hex(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

IdentityFields resultIdentity(const std::string& resultName, const RunParameters& p, std::string_view resultBytes) {
    // The name goes last: it is the only value that may hold "; " itself.
    return {
        {"sha256", sha256Hex(resultBytes)},
        {"bytes", std::to_string(resultBytes.size())},
        {"angle_deg", formatFixedPattern(p.incidenceAngle, 1, 1)},
        {"fid_cm", formatFixedPattern(p.fid, 1, 1)},
        {"fsd_cm", formatFixedPattern(p.fsd, 1, 1)},
        {"field_cm", formatFixedPattern(p.fieldSize, 1, 1)},
        {"couch_cm", formatFixedPattern(p.couchThickness, 1, 2)},
        {"photons", formatScientificPattern(p.photonCount, 2)},
        {"result", resultName},
    };
}

std::string formatIdentityLine(const IdentityFields& fields) {
    std::string line = "#";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The separator goes only between pairs, so an empty list gives a bare "#", which
        // parseIdentityLine rejects.
        line += i == 0 ? " " : "; ";
        line += fields[i].first + "=" + fields[i].second;
    }
    return line;
}

std::optional<IdentityFields> parseIdentityLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 2) != "# ") return std::nullopt;
    line.remove_prefix(2);
    IdentityFields fields;
    // Only the first '=' of a piece splits it, so a value may itself contain '='. A piece with no
    // '=', or with an empty key, rejects the whole line.
    while (!line.empty()) {
        const std::size_t end = line.find("; ");
        const std::string_view piece = line.substr(0, end);
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        fields.emplace_back(std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1)));
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 2);
    }
    if (fields.empty()) return std::nullopt;
    return fields;
}

// A linear search, so a repeated key yields its first value.
std::optional<std::string> identityValue(const IdentityFields& fields, std::string_view key) {
    for (const auto& [name, value] : fields)
        if (name == key) return value;
    return std::nullopt;
}

bool belongsToResult(std::string_view fileBytes, std::string_view resultBytes) {
    // Only the bytes before the first LF are examined; without any LF the whole file is. A CR
    // before that LF is stripped by parseIdentityLine.
    const std::optional<IdentityFields> fields = parseIdentityLine(fileBytes.substr(0, fileBytes.find('\n')));
    if (!fields) return false;
    // The sizes are compared first, so the hash is computed only when they match.
    return identityValue(*fields, "bytes") == std::to_string(resultBytes.size()) &&
           identityValue(*fields, "sha256") == sha256Hex(resultBytes);
}

}  // namespace velmora
