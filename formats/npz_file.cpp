/*
 * Builds NumPy .npy arrays and packs them, uncompressed, into a ZIP archive that NumPy reads as an
 * .npz. npyFloat32, npyFloat64 and npyString encode the values little-endian with a dtype string
 * and a shape. formatNpz serialises each array through formatNpy and checksums it with crc32. It
 * appends a local header and the member bytes to the archive and collects the matching
 * central-directory entries, which follow all members along with the end record. Every timestamp
 * is the same fixed date, so equal arrays give identical bytes.
 */
#include "formats/npz_file.h"

#include <array>
#include <bit>
#include <limits>
#include <set>
#include <stdexcept>

#include "formats/json_text.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

// Byte by byte from the value, so the order does not depend on the machine's.
template <class Unsigned>
void appendLittleEndian(std::string& out, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        out += static_cast<char>(static_cast<unsigned char>(value & 0xFF));
        value = static_cast<Unsigned>(value >> 8);
    }
}

// An empty shape gives 1, the single element of an array with no axes, which npyString relies on.
std::size_t elementCount(const std::vector<std::size_t>& shape) {
    std::size_t count = 1;
    for (std::size_t extent : shape) count *= extent;
    return count;
}

// Real and Bits must have the same width for bit_cast. The value count is checked against the
// shape before any byte is produced.
template <class Real, class Bits>
NpyArray realArray(std::string name, const char* descr, std::vector<std::size_t> shape, std::span<const Real> values) {
    if (values.size() != elementCount(shape))
        throw std::invalid_argument("array \"" + name + "\": " + std::to_string(values.size()) +
                                    " values do not fill its shape");
    NpyArray array{std::move(name), descr, std::move(shape), {}};
    array.data.reserve(values.size() * sizeof(Real));
    for (const Real value : values) appendLittleEndian(array.data, std::bit_cast<Bits>(value));
    return array;
}

// A one-axis shape needs the trailing comma of a Python one-element tuple, "(400,)". No axes give
// "()" and two give "(400, 200)".
std::string shapeText(const std::vector<std::size_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    if (shape.size() == 1) text += ",";
    return text + ")";
}

// The function-local static is built once, on the first call, and shared by every later crc32.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// MS-DOS date and time of 1980-01-01 00:00:00, the earliest a ZIP can hold.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t kVersionNeeded = 20;  // 2.0, what every reader accepts
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;

}  // namespace

NpyArray npyFloat32(std::string name, std::vector<std::size_t> shape, std::span<const float> values) {
    return realArray<float, std::uint32_t>(std::move(name), "<f4", std::move(shape), values);
}

NpyArray npyFloat64(std::string name, std::vector<std::size_t> shape, std::span<const double> values) {
    return realArray<double, std::uint64_t>(std::move(name), "<f8", std::move(shape), values);
}

// Each code point takes four little-endian bytes under "<UN", where N is the code-point count, in
// an array with no axes. Two characters give "<U2" and 8 data bytes.
NpyArray npyString(std::string name, std::string_view utf8) {
    std::vector<char32_t> points = utf8CodePoints(utf8);
    // NumPy strips trailing NULs; a type of length 0 is no type, so an empty
    // text is one NUL.
    if (points.empty()) points.push_back(0);
    NpyArray array{std::move(name), "<U" + std::to_string(points.size()), {}, {}};
    for (const char32_t point : points) appendLittleEndian(array.data, static_cast<std::uint32_t>(point));
    return array;
}

// The item size comes from the digits after the two-character prefix, at four bytes per character
// for "U". So "<f4" gives 4, "<f8" gives 8 and "<U3" gives 12.
std::string formatNpy(const NpyArray& array) {
    const std::size_t itemBytes = array.descr.size() > 2 && array.descr[1] == 'U'
                                      ? 4 * std::stoul(array.descr.substr(2))
                                      : std::stoul(array.descr.substr(2));
    if (array.data.size() != itemBytes * elementCount(array.shape))
        throw std::invalid_argument("array \"" + array.name + "\": its data do not match its type and shape");
    std::string header = "{'descr': '" + array.descr + "', 'fortran_order': False, 'shape': " +
                         shapeText(array.shape) + ", }";
    // Magic (6), version (2), header length (2), header, blanks, "\n": a multiple of 64.
    constexpr std::size_t kPrefix = 10;
    // A 63-character dictionary gives 10 + 63 + 1 = 74, so 54 blanks make the header, and with it
    // the start of the data, end at byte 128.
    const std::size_t unpadded = kPrefix + header.size() + 1;
    header.append((64 - unpadded % 64) % 64, ' ');
    header += '\n';
    // Version 1.0 stores the header length in two bytes, hence the limit.
    if (header.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("array \"" + array.name + "\": its shape is too long for a version 1.0 header");
    // The length is given explicitly because the prefix ends in a NUL byte, which a plain literal
    // would cut off.
    std::string out("\x93NUMPY\x01\x00", 8);
    appendLittleEndian(out, static_cast<std::uint16_t>(header.size()));
    out += header;
    out += array.data;
    return out;
}

// Starts from all ones and inverts the result, as the ZIP CRC-32 does, with one table lookup per
// byte.
std::uint32_t crc32(std::string_view bytes) {
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes) c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string formatNpz(std::span<const NpyArray> arrays) {
    constexpr std::uint64_t kZipLimit = std::numeric_limits<std::uint32_t>::max();
    if (arrays.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("too many arrays for one archive");
    std::set<std::string> names;
    std::string archive, directory;
    for (const NpyArray& array : arrays) {
        // Each member is named "NAME.npy". An empty or repeated name, or one holding "/", which
        // would place the member in a folder, throws before that member is added.
        if (array.name.empty() || array.name.find('/') != std::string::npos || !names.insert(array.name).second)
            throw std::invalid_argument("array name \"" + array.name + "\" is empty, repeated or holds \"/\"");
        const std::string member = array.name + ".npy";
        const std::string bytes = formatNpy(array);
        const std::uint64_t offset = archive.size();
        // Without ZIP64, sizes and offsets are 32-bit and name lengths are 16-bit. The offset is
        // where this member's local header starts, taken before it is appended.
        if (bytes.size() > kZipLimit || offset > kZipLimit || member.size() > 0xFFFF)
            throw std::length_error("array \"" + array.name + "\" does not fit a ZIP archive without ZIP64");
        const std::uint32_t crc = crc32(bytes);
        const auto size = static_cast<std::uint32_t>(bytes.size());

        // Local file header, then the member's bytes as they are ("stored").
        appendLittleEndian(archive, kLocalHeaderSignature);
        appendLittleEndian(archive, kVersionNeeded);
        appendLittleEndian(archive, std::uint16_t{0});  // flags
        appendLittleEndian(archive, std::uint16_t{0});  // method: stored
        appendLittleEndian(archive, kDosTime);
        appendLittleEndian(archive, kDosDate);
        appendLittleEndian(archive, crc);
        // Stored members are not compressed, so both sizes are the same count.
        appendLittleEndian(archive, size);  // compressed
        appendLittleEndian(archive, size);  // uncompressed
        appendLittleEndian(archive, static_cast<std::uint16_t>(member.size()));
        appendLittleEndian(archive, std::uint16_t{0});  // extra field
        archive += member;
        archive += bytes;

        // The central-directory entry repeats the local header's fields and adds where that header
        // starts, so a reader can reach each member from the directory.
        appendLittleEndian(directory, kCentralHeaderSignature);
        appendLittleEndian(directory, kVersionNeeded);  // made by: MS-DOS attributes, version 2.0
        appendLittleEndian(directory, kVersionNeeded);
        appendLittleEndian(directory, std::uint16_t{0});
        appendLittleEndian(directory, std::uint16_t{0});
        appendLittleEndian(directory, kDosTime);
        appendLittleEndian(directory, kDosDate);
        appendLittleEndian(directory, crc);
        appendLittleEndian(directory, size);
        appendLittleEndian(directory, size);
        appendLittleEndian(directory, static_cast<std::uint16_t>(member.size()));
        appendLittleEndian(directory, std::uint16_t{0});  // extra field
        appendLittleEndian(directory, std::uint16_t{0});  // comment
        appendLittleEndian(directory, std::uint16_t{0});  // disk
        appendLittleEndian(directory, std::uint16_t{0});  // internal attributes
        appendLittleEndian(directory, std::uint32_t{0});  // external attributes
        appendLittleEndian(directory, static_cast<std::uint32_t>(offset));
        directory += member;
    }
    // The directory's own size and its starting offset must also fit in 32 bits.
    if (archive.size() > kZipLimit || directory.size() > kZipLimit)
        throw std::length_error("the arrays do not fit a ZIP archive without ZIP64");
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    const auto directorySize = static_cast<std::uint32_t>(directory.size());
    archive += directory;
    appendLittleEndian(archive, kEndSignature);
    appendLittleEndian(archive, std::uint16_t{0});  // this disk
    appendLittleEndian(archive, std::uint16_t{0});  // disk of the directory
    // The entries on this disk and the total entries are the same count, since the archive is a
    // single disk.
    appendLittleEndian(archive, static_cast<std::uint16_t>(arrays.size()));
    appendLittleEndian(archive, static_cast<std::uint16_t>(arrays.size()));
    appendLittleEndian(archive, directorySize);
    appendLittleEndian(archive, directoryOffset);
    appendLittleEndian(archive, std::uint16_t{0});  // comment
    return archive;
}

// An invalid array throws inside formatNpz, before writeFileAtomically is called.
void writeNpzFile(const std::string& path, std::span<const NpyArray> arrays) {
    writeFileAtomically(path, formatNpz(arrays));
}

}  // namespace velmora
