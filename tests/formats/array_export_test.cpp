/*
 * Checks the array exporters byte by byte: the CRC-32 used in ZIP archives, single NPY arrays, NPZ
 * archives that store those NPY files uncompressed, and MetaImage header and raw data pairs. Each
 * format test builds its expected bytes by hand and reads multi-byte fields through the two
 * little-endian helpers, so most checks do not depend on the host byte order. The last test writes
 * real files into a temporary folder and checks their contents, and that failed writes leave no
 * header without data and no temporary files behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "formats/input_error.h"
#include "formats/meta_image.h"
#include "formats/npz_file.h"
#include "tests/support/temporary_folder.h"

namespace velmora {
namespace {

// Builds the value from the four bytes starting at the offset, shifting in from the highest byte
// down so the byte at the offset ends up least significant; bytes.at throws on a short string, so
// a truncated archive fails the test instead of reading past the end.
std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}
// Two-byte form of littleEndian32: bytes 0x76 0x00 give 118.
std::uint16_t littleEndian16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

TEST(Crc32, PublishedCheckValues) {
    // The check value of CRC-32/ISO-HDLC (the ZIP CRC) over "123456789".
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    // The CRC of no bytes is zero.
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(NpyFile, HeaderAndDataOfASmallFloat32Array) {
    const float values[] = {1.0f, -2.0f, 0.5f, 0.0f, 3.0e-10f, 65504.0f};
    const std::string file = formatNpy(npyFloat32("total", {2, 3}, values));
    const std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
    // Magic, version 1.0, the header length, then the header (59 bytes) padded
    // with blanks and a final LF so that the data begin at byte 128.
    ASSERT_EQ(header.size(), 59u);
    ASSERT_EQ(file.size(), 128u + 6 * 4);
    EXPECT_EQ(file.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The length field counts everything after the 10-byte prefix: 59 header bytes + 58 blanks + 1
    // LF = 118, and 10 + 118 = 128.
    EXPECT_EQ(littleEndian16(file, 8), 118u);
    EXPECT_EQ(file.substr(10, header.size()), header);
    // Padding runs from byte 69 (10 + 59) through byte 126, which leaves byte 127 for the LF.
    EXPECT_EQ(file.substr(69, 58), std::string(58, ' '));
    EXPECT_EQ(file[127], '\n');
    // 1.0f = 0x3F800000, -2.0f = 0xC0000000, stored least significant byte first.
    EXPECT_EQ(file.substr(128, 8), std::string("\x00\x00\x80\x3F\x00\x00\x00\xC0", 8));
    float back[6];
    // Copying the raw bytes straight into floats only matches on a little-endian host.
    std::memcpy(back, file.data() + 128, sizeof back);  // this machine is little-endian
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], values[i]);
}

TEST(NpyFile, OneDimensionalArraysAndStrings) {
    const double centres[] = {-19.95, 19.95, 0.05};
    const std::string vector = formatNpy(npyFloat64("x_cm", {3}, centres));
    EXPECT_NE(vector.find("'descr': '<f8', 'fortran_order': False, 'shape': (3,), }"), std::string::npos);
    // The header is padded so that the data start on a 64-byte boundary, and three doubles take 24
    // bytes, so the file length leaves a remainder of 24.
    EXPECT_EQ(vector.size() % 64, 24u);

    // "入射" as two UTF-32 code units (U+5165, U+5C04), a 0-d array.
    const std::string text = formatNpy(npyString("meta", "\xe5\x85\xa5\xe5\xb0\x84"));
    EXPECT_NE(text.find("'descr': '<U2', 'fortran_order': False, 'shape': (), }"), std::string::npos);
    // The data are the last 8 bytes, with each code unit stored as four little-endian bytes.
    EXPECT_EQ(text.substr(text.size() - 8), std::string("\x65\x51\x00\x00\x04\x5c\x00\x00", 8));
    // An empty string still gets a width of 1 rather than 0.
    EXPECT_NE(formatNpy(npyString("empty", "")).find("'<U1'"), std::string::npos);

    const float two[] = {1, 2};
    // Shape {3} needs three values, but only two are given.
    EXPECT_THROW(npyFloat32("x", {3}, two), std::invalid_argument);
}

// Walks the archive as a reader does: from the end record to the central
// directory, from each directory entry to its local header and data.
TEST(NpzFile, AStoredZipWhoseMembersAreTheNpyFiles) {
    const float a[] = {1, 2, 3, 4};
    const double b[] = {0.5};
    const std::vector<NpyArray> arrays = {npyFloat32("total", {2, 2}, a), npyFloat64("x_cm", {1}, b),
                                          npyString("meta", "{}")};
    const std::string zip = formatNpz(arrays);
    EXPECT_EQ(zip, formatNpz(arrays)) << "the same arrays give the same bytes";

    // With no comment, the end-of-central-directory record is 22 bytes at the very end of the
    // archive; its field at +10 is the entry count, +12 the directory size and +16 the directory's
    // offset.
    const std::size_t end = zip.size() - 22;
    ASSERT_EQ(littleEndian32(zip, end), 0x06054b50u);
    ASSERT_EQ(littleEndian16(zip, end + 10), 3u);
    const std::uint32_t directorySize = littleEndian32(zip, end + 12);
    std::size_t entry = littleEndian32(zip, end + 16);
    // The directory must run right up to the end record.
    EXPECT_EQ(entry + directorySize, end);
    for (const NpyArray& array : arrays) {
        const std::string member = formatNpy(array);
        // Within a central directory entry: +10 is the compression method, +16 the CRC, +20 and
        // +24 the compressed and uncompressed sizes, +28 the name length, +42 the local header's
        // offset, and +46 the name.
        ASSERT_EQ(littleEndian32(zip, entry), 0x02014b50u);
        EXPECT_EQ(littleEndian16(zip, entry + 10), 0u) << "stored, not compressed";
        EXPECT_EQ(littleEndian32(zip, entry + 16), crc32(member));
        EXPECT_EQ(littleEndian32(zip, entry + 20), member.size());
        EXPECT_EQ(littleEndian32(zip, entry + 24), member.size());
        const std::uint16_t nameLength = littleEndian16(zip, entry + 28);
        EXPECT_EQ(zip.substr(entry + 46, nameLength), array.name + ".npy");
        const std::size_t local = littleEndian32(zip, entry + 42);
        ASSERT_EQ(littleEndian32(zip, local), 0x04034b50u);
        EXPECT_EQ(littleEndian32(zip, local + 14), crc32(member));
        // The data follow the 30-byte local header, its name and its extra field.
        const std::size_t data = local + 30 + littleEndian16(zip, local + 26) + littleEndian16(zip, local + 28);
        EXPECT_EQ(zip.substr(data, member.size()), member);
        // Steps to the next entry, assuming the central directory entries carry no extra field or
        // comment.
        entry += 46 + nameLength;
    }

    // Duplicate member names are rejected, and so are names that contain a slash.
    EXPECT_THROW(formatNpz(std::vector<NpyArray>{arrays[0], arrays[0]}), std::invalid_argument);
    NpyArray slash = arrays[1];
    slash.name = "a/b";
    EXPECT_THROW(formatNpz(std::vector<NpyArray>{slash}), std::invalid_argument);
}

TEST(MetaImage, HeaderEndsWithTheDataFileAndTheRawHoldsTheFirstAxisFastest) {
    const float values[] = {1, 2, 3, 4, 5, 6};  // 3 along x, 2 along y
    // In order: the size of each axis, the spacing, the offset, then the values.
    const MetaImage image{{3, 2}, {1.0, 1.0}, {-199.5, 0.5}, values};
    EXPECT_EQ(formatMetaImageHeader(image, "map.total.raw"),
              "ObjectType = Image\n"
              "NDims = 2\n"
              "BinaryData = True\n"
              "BinaryDataByteOrderMSB = False\n"
              "CompressedData = False\n"
              "TransformMatrix = 1 0 0 1\n"
              "Offset = -199.5 0.5\n"
              "CenterOfRotation = 0 0\n"
              "ElementSpacing = 1 1\n"
              "DimSize = 3 2\n"
              "ElementType = MET_FLOAT\n"
              "ElementDataFile = map.total.raw\n");
    const std::string raw = metaImageRawBytes(image);
    ASSERT_EQ(raw.size(), 24u);
    // The first four raw bytes are values[0] = 1.0f in little-endian order, so the values are
    // written as given, with x varying fastest.
    EXPECT_EQ(raw.substr(0, 4), std::string("\x00\x00\x80\x3F", 4));

    EXPECT_THROW(formatMetaImageHeader(image, "dir/map.raw"), std::invalid_argument);
    EXPECT_THROW(formatMetaImageHeader(image, ""), std::invalid_argument);
    // A 4 x 2 image needs eight values, but only six are given.
    const MetaImage tooFew{{4, 2}, {1.0, 1.0}, {0.0, 0.0}, values};
    EXPECT_THROW(formatMetaImageHeader(tooFew, "a.raw"), std::invalid_argument);
    // One spacing for two axes is rejected by the raw writer as well as by the header.
    const MetaImage axesDisagree{{3, 2}, {1.0}, {0.0, 0.0}, values};
    EXPECT_THROW(metaImageRawBytes(axesDisagree), std::invalid_argument);
}

TEST(ArrayFiles, AreWrittenAtomicallyAndNeverReplaceWhatIsNoRegularFile) {
    testing::TemporaryFolder folder;
    const float values[] = {1, 2, 3, 4, 5, 6};
    const MetaImage image{{3, 2}, {1.0, 1.0}, {0.0, 0.0}, values};
    // The data file takes the header's name with .mhd replaced by .raw, and the header names that
    // file.
    writeMetaImage(folder.file("map.mhd"), image);
    EXPECT_EQ(folder.read("map.raw"), metaImageRawBytes(image));
    EXPECT_EQ(folder.read("map.mhd"), formatMetaImageHeader(image, "map.raw"));

    const std::vector<NpyArray> arrays = {npyFloat32("total", {6}, values)};
    writeNpzFile(folder.file("map.npz"), arrays);
    EXPECT_EQ(folder.read("map.npz"), formatNpz(arrays));

    std::filesystem::create_directory(folder.file("busy.npz"));
    // A directory standing where the archive should go makes the write fail with InputError
    // instead of being replaced.
    EXPECT_THROW(writeNpzFile(folder.file("busy.npz"), arrays), InputError);
    std::filesystem::create_directory(folder.file("busy.raw"));
    // Here the raw target is blocked, so the write fails before any header is created.
    EXPECT_THROW(writeMetaImage(folder.file("busy.mhd"), image), InputError);
    EXPECT_FALSE(folder.exists("busy.mhd")) << "no header without its data";
    // The .img name is rejected as an argument error, not as InputError.
    EXPECT_THROW(writeMetaImage(folder.file("map.img"), image), std::invalid_argument);

    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
    // Counting every entry in the folder shows that none of the writes, including the failed ones,
    // left extra files behind.
    EXPECT_EQ(entries, 5) << "map.mhd, map.raw, map.npz and the two folders; no temporaries";
}

}  // namespace
}  // namespace velmora
