// MetaImage: a text header "NAME.mhd" and the raw elements in "NAME.raw", the
// image format of ITK (and so of 3D Slicer and GATE's dose actors). Positions
// are physical: the viewer places element (0, 0, ...) at Offset and steps by
// ElementSpacing along each axis.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace velmora {

struct MetaImage {
    std::vector<std::size_t> size;  // DimSize: elements along each axis, the fastest-varying first
    std::vector<double> spacing;    // ElementSpacing: distance between element centres (mm)
    std::vector<double> offset;     // Offset: the centre of the first element (mm)
    std::span<const float> values;  // MET_FLOAT, first axis fastest
};

// The header for elements stored in `rawFileName` (a name in the header's own
// folder). ElementDataFile is the last line: a reader takes everything after it
// as data, so no key may follow it. Throws std::invalid_argument when the axes
// disagree, the values do not fill the image, or the name is empty or holds a
// line end or "/".
std::string formatMetaImageHeader(const MetaImage& image, const std::string& rawFileName);

// The little-endian bytes of the elements.
std::string metaImageRawBytes(const MetaImage& image);

// Writes "STEM.raw" and then "STEM.mhd" for `mhdPath` = "STEM.mhd", each
// atomically, the data first so that a header never points at missing data.
// Throws InputError naming the file and the reason.
void writeMetaImage(const std::string& mhdPath, const MetaImage& image);

}  // namespace velmora
