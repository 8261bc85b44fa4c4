/*
 * Tests for the JSON writer: string escaping that replaces bytes that are not UTF-8, numbers
 * printed at the precision of their own type, and objects that keep insertion order.
 */
#include "formats/json_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(JsonText, StringsAreEscapedAndAlwaysValidUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a \"quoted\" \\ path", "\"a \\\"quoted\\\" \\\\ path\""},
        {"line\r\nend\ttab\x01", "\"line\\r\\nend\\ttab\\u0001\""},
        {"\xe5\x85\xa5\xe5\xb0\x84 30\xc2\xb0", "\"\xe5\x85\xa5\xe5\xb0\x84 30\xc2\xb0\""},  // 入射 30°, kept as UTF-8
        {"\x93\xfc", "\"\xef\xbf\xbd\xef\xbf\xbd\""},          // Shift_JIS bytes are no UTF-8: U+FFFD each
        {"\xe5\x85", "\"\xef\xbf\xbd\""},                      // a character cut off at the end
        {"\xc0\xaf", "\"\xef\xbf\xbd\""},                      // an overlong "/"
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\""},                  // a UTF-16 surrogate
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},          // beyond the BMP
    };
    // Bytes forming no valid character become U+FFFD: each of the two lone bytes in the first bad
    // case, and one per cut, overlong or surrogate sequence in the others. Valid multibyte text,
    // four-byte characters included, passes through unescaped.
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

TEST(JsonText, NumbersAreTheShortestThatReadBackExactly) {
    EXPECT_EQ(jsonNumber(0.1f), "0.1");  // not 0.10000000149011612, the float's exact value
    // The float overload picks the shortest decimal that reads back as the same float; widened to
    // double, the same value needs 17 digits.
    EXPECT_EQ(jsonNumber(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(jsonNumber(1.5f), "1.5");
    EXPECT_EQ(jsonNumber(1e7f), "1e+07");
    EXPECT_EQ(jsonNumber(-199.5), "-199.5");
    EXPECT_EQ(jsonNumber(2.503e-10), "2.503e-10");
    // Infinity and NaN have no JSON spelling and are written as null.
    EXPECT_EQ(jsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(jsonNumber(std::numeric_limits<float>::quiet_NaN()), "null");
}

TEST(JsonText, ObjectsKeepTheirOrderAndReplaceARepeatedKey) {
    JsonObject inner;
    inner.addNumber("fid_cm", 100.0f).addNull("fsd_cm");
    JsonObject meta;
    meta.addString("program", "velmc").addObject("run", inner).addInteger("bytes", 1762046);
    const std::string lines[] = {"a", "b"};
    meta.addStrings("header", lines).addBool("mirrored", false);
    // Adding an existing key replaces its value where it stands, so program stays first.
    meta.addString("program", "velmc 0.1");  // replaced where it stands
    EXPECT_EQ(meta.text(0),
              "{\"program\": \"velmc 0.1\", \"run\": {\"fid_cm\": 100, \"fsd_cm\": null}, \"bytes\": 1762046, "
              "\"header\": [\"a\", \"b\"], \"mirrored\": false}");
    // With an indent each member gets its own line, indented by that many blanks; an empty object
    // prints as {}.
    EXPECT_EQ(inner.text(2), "{\n  \"fid_cm\": 100,\n  \"fsd_cm\": null\n}");
    EXPECT_EQ(JsonObject().text(), "{}");
    EXPECT_TRUE(meta.has("run"));
    // has looks only at this object's own keys, not into nested objects.
    EXPECT_FALSE(meta.has("fid_cm"));
}

}  // namespace
}  // namespace velmora
