/*
 * Writes an image as a MetaImage pair: a text header and a little-endian float32 data file. The
 * header and the data bytes both check first that the axes and values agree. writeMetaImage
 * derives the data file name from the header path and forms the header before writing either file,
 * so a bad image or name throws without touching the disk.
 */
#include "formats/meta_image.h"

#include <bit>
#include <cstdint>
#include <stdexcept>

#include "formats/json_text.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

std::string numbers(const std::vector<double>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + jsonNumber(values[i]);
    return text;
}

// Sizes, spacings and offsets need one entry per axis, and the product of the sizes must equal the
// value count: size {400, 200} needs 80000 values.
void checkImage(const MetaImage& image) {
    const std::size_t axes = image.size.size();
    if (axes == 0 || image.spacing.size() != axes || image.offset.size() != axes)
        throw std::invalid_argument("a MetaImage needs a size, spacing and offset for each of its axes");
    std::size_t count = 1;
    for (std::size_t extent : image.size) count *= extent;
    if (count != image.values.size())
        throw std::invalid_argument("the values do not fill the MetaImage");
}

std::string stemOf(const std::string& mhdPath) {
    const std::string suffix = ".mhd";
    // The stem must not be empty, so ".mhd" alone is refused.
    if (mhdPath.size() <= suffix.size() || mhdPath.compare(mhdPath.size() - suffix.size(), suffix.size(), suffix) != 0)
        throw std::invalid_argument("a MetaImage header's name ends in \".mhd\": \"" + mhdPath + "\"");
    return mhdPath.substr(0, mhdPath.size() - suffix.size());
}

// Only the part after the last "/" goes into the header, as ElementDataFile names a file in the
// header's own folder.
std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string formatMetaImageHeader(const MetaImage& image, const std::string& rawFileName) {
    checkImage(image);
    if (rawFileName.empty() || rawFileName.find_first_of("\r\n/") != std::string::npos)
        throw std::invalid_argument("the data file of a MetaImage is a plain file name: \"" + rawFileName + "\"");
    const std::size_t axes = image.size.size();
    // This is a row-major identity of axes × axes, so two axes write "1 0 0 1".
    std::vector<double> identity(axes * axes, 0.0);
    for (std::size_t i = 0; i < axes; ++i) identity[i * axes + i] = 1.0;
    // Sizes pass through jsonNumber as doubles. Whole numbers print without a point, so 400 stays
    // "400".
    std::vector<double> sizes(image.size.begin(), image.size.end());
    std::string text;
    text += "ObjectType = Image\n";
    text += "NDims = " + std::to_string(axes) + "\n";
    text += "BinaryData = True\n";
    // False matches the low-byte-first order that metaImageRawBytes writes.
    text += "BinaryDataByteOrderMSB = False\n";
    text += "CompressedData = False\n";
    text += "TransformMatrix = " + numbers(identity) + "\n";
    text += "Offset = " + numbers(image.offset) + "\n";
    text += "CenterOfRotation = " + numbers(std::vector<double>(axes, 0.0)) + "\n";
    text += "ElementSpacing = " + numbers(image.spacing) + "\n";
    text += "DimSize = " + numbers(sizes) + "\n";
    text += "ElementType = MET_FLOAT\n";
    // Last: readers take what follows this line as the data (for LOCAL) or stop here.
    text += "ElementDataFile = " + rawFileName + "\n";
    return text;
}

std::string metaImageRawBytes(const MetaImage& image) {
    checkImage(image);
    std::string bytes;
    bytes.reserve(image.values.size() * 4);
    for (const float value : image.values) {
        // bit_cast keeps the float's bits, and the shift loop emits the lowest byte first, so the
        // file is little-endian on any host.
        std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i, bits >>= 8) bytes += static_cast<char>(bits & 0xFF);
    }
    return bytes;
}

void writeMetaImage(const std::string& mhdPath, const MetaImage& image) {
    const std::string rawPath = stemOf(mhdPath) + ".raw";
    const std::string header = formatMetaImageHeader(image, fileNameOf(rawPath));
    writeFileAtomically(rawPath, metaImageRawBytes(image));
    writeFileAtomically(mhdPath, header);
}

}  // namespace velmora
