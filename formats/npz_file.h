// NumPy's array files: ".npy" (one array: a text header describing its type and
// shape, then the raw little-endian elements) and ".npz" (a ZIP archive of
// ".npy" members, stored uncompressed), so that numpy.load(path,
// allow_pickle=False) reads them without running any code from the file.
// Format: numpy.lib.format, version 1.0; ZIP: PKWARE APPNOTE 6.3, "stored".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct NpyArray {
    std::string name;                 // the member's name in an archive, without ".npy"
    std::string descr;                // NumPy's type text: "<f4", "<f8", "<U12"
    std::vector<std::size_t> shape;   // C order (last index fastest); empty for one value
    std::string data;                 // the elements, little-endian, in C order
};

// Arrays of single- and double-precision values; `values` must hold the
// product of `shape` elements (std::invalid_argument otherwise).
NpyArray npyFloat32(std::string name, std::vector<std::size_t> shape, std::span<const float> values);
NpyArray npyFloat64(std::string name, std::vector<std::size_t> shape, std::span<const double> values);
// A text as a NumPy string (a 0-d array of type "<Un", UTF-32): str(array) in
// Python gives it back. `utf8` is UTF-8; invalid sequences become U+FFFD.
NpyArray npyString(std::string name, std::string_view utf8);

// The ".npy" file of one array: header padded with blanks so that the data
// begin at a multiple of 64 bytes.
std::string formatNpy(const NpyArray& array);

// The ".npz" archive: one member "NAME.npy" per array, in the order given,
// stored uncompressed with its CRC-32; every member dated 1980-01-01 00:00, so
// the same arrays always give the same bytes. Throws std::invalid_argument for
// an empty or repeated name or a name with "/" and std::length_error for an
// archive past the 4 GiB of a ZIP without its 64-bit extension.
std::string formatNpz(std::span<const NpyArray> arrays);

// Writes formatNpz to `path` atomically; throws InputError with the reason.
void writeNpzFile(const std::string& path, std::span<const NpyArray> arrays);

// The CRC-32 of ZIP (polynomial 0xEDB88320, reflected, inverted at both ends).
std::uint32_t crc32(std::string_view bytes);

}  // namespace velmora
