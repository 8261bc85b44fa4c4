/*
 * Checks the conversion between UTF-8 and Shift JIS in both directions. utf8ToShiftJis returns an
 * empty optional for any text it cannot encode. shiftJisToUtf8 puts U+FFFD in place of bytes it
 * cannot decode, and shiftJisToUtf8Exact returns no value for them instead.
 */
#include "formats/shift_jis.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ShiftJis, ResultFileLabelsRoundTripWithTheirByteCounts) {
    // Each pair holds a UTF-8 label and the exact bytes it must encode to. Every kanji here takes
    // two bytes, so four characters give eight and six give twelve.
    const std::pair<const char*, std::string> labels[] = {
        {"入射角度", "\x93\xfc\x8e\xcb\x8a\x70\x93\x78"},
        {"度", "\x93\x78"},
        {"照射野", "\x8f\xc6\x8e\xcb\x96\xec"},
        {"寝台水等価厚", "\x90\x51\x91\xe4\x90\x85\x93\x99\x89\xbf\x8c\xfa"},
    };
    for (const auto& [utf8, shiftJis] : labels) {
        const std::optional<std::string> encoded = utf8ToShiftJis(utf8);
        ASSERT_TRUE(encoded.has_value()) << utf8;
        EXPECT_EQ(*encoded, shiftJis) << utf8;
        // Decoding the expected bytes must give back the label, so each pair is checked in both
        // directions.
        EXPECT_EQ(shiftJisToUtf8(shiftJis), utf8);
    }
    EXPECT_EQ(utf8ToShiftJis("入射角度")->size(), 8u);
    EXPECT_EQ(utf8ToShiftJis("寝台水等価厚")->size(), 12u);
}

TEST(ShiftJis, AsciiAndHalfWidthKanaAreSingleBytes) {
    EXPECT_EQ(utf8ToShiftJis("test.ddat"), "test.ddat");
    EXPECT_EQ(utf8ToShiftJis("ｱ"), "\xb1");
    EXPECT_EQ(shiftJisToUtf8("\xb1"), "ｱ");
    // Empty input is valid and yields an empty string, not an empty optional.
    EXPECT_EQ(utf8ToShiftJis(""), "");
}

TEST(ShiftJis, CharacterWithoutShiftJisFormGivesNothing) {
    EXPECT_FALSE(utf8ToShiftJis("résumé").has_value());
    EXPECT_FALSE(utf8ToShiftJis("\xF0\x9F\x98\x80").has_value());  // an emoji
    // Malformed UTF-8 also gives no value rather than an exception.
    EXPECT_FALSE(utf8ToShiftJis("\xff").has_value());              // not UTF-8 at all
}

TEST(ShiftJis, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(shiftJisToUtf8("a\x93"), "a\xEF\xBF\xBD");               // truncated pair
    EXPECT_EQ(shiftJisToUtf8("\xa0x"), "\xEF\xBF\xBDx");               // unassigned byte
    // An invalid byte between two valid pairs becomes exactly one U+FFFD and does not swallow the
    // pair after it.
    EXPECT_EQ(shiftJisToUtf8("\x93\x78\xff\x93\x78"), "度\xEF\xBF\xBD度");
    // A long text crosses the converter's internal buffer.
    std::string many;
    // 5000 two-byte characters make 10000 input bytes and 15000 output bytes, since each decodes
    // to three UTF-8 bytes.
    for (int i = 0; i < 5000; ++i) many += "\x93\x78";
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "度";
    EXPECT_EQ(shiftJisToUtf8(many), expected);
}

TEST(ShiftJis, ExactConversionRefusesInvalidBytes) {
    EXPECT_EQ(shiftJisToUtf8Exact("\x8e\xc0\x8c\xb1 1.ddat"), "実験 1.ddat");
    EXPECT_EQ(shiftJisToUtf8Exact(""), "");
    // Each input that the lenient form would patch with U+FFFD makes the exact form return no
    // value.
    for (const char* invalid : {"a\x93", "\xa0x", "r\xff.ddat", "\x81"}) {
        EXPECT_FALSE(shiftJisToUtf8Exact(invalid).has_value()) << ::testing::PrintToString(std::string(invalid));
    }
}

}  // namespace
}  // namespace velmora
