/*
 * Tests for the identity that ties an uncertainty file to one result. They check the SHA-256
 * digest against known vectors, then check that a line written by formatIdentityLine is read back
 * by parseIdentityLine. belongsToResult must match that line only against the result bytes it was
 * made from.
 */
#include "formats/result_identity.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ResultIdentity, Sha256OfTheStandardTestVectors) {
    // FIPS 180-2, appendix B.1 and B.2, and the empty message.
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ResultIdentity, LineRoundTripsAndTiesAFileToItsResult) {
    RunParameters p{30.0f, 100.0f, 55.0f, 20.0f, 1.5f, 1.0e4f, std::string(30, ' ')};
    // Fourteen bytes, the bytes=14 field below.
    const std::string result = "result bytes\r\n";
    IdentityFields fields = resultIdentity("a; b=c.ddat", p, result);
    fields.emplace_back("estimator", "collision");  // further fields may follow
    const std::string line = formatIdentityLine(fields);
    // The line starts with "# sha256=" and then the hex digest; ten characters cover the prefix
    // and one digit.
    EXPECT_EQ(line.substr(0, 10), "# sha256=" + sha256Hex(result).substr(0, 1));
    // Fields follow in fixed order with fixed decimals, and the name given to resultIdentity is
    // written rather than the parameters' blank one.
    EXPECT_NE(line.find("; bytes=14; angle_deg=30.0; fid_cm=100.0; fsd_cm=55.0; field_cm=20.0; couch_cm=1.50; "
                        "photons=1.00E+04; result=a; b=c.ddat; estimator=collision"),
              std::string::npos)
        << line;
    const auto parsed = parseIdentityLine(line + "\r\n");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(identityValue(*parsed, "sha256"), sha256Hex(result));
    EXPECT_EQ(identityValue(*parsed, "estimator"), "collision");

    const std::string file = line + "\r\nix,iy\r\n1,1\r\n";
    // The digest and size in the identity must both fit the result given.
    EXPECT_TRUE(belongsToResult(file, result));
    EXPECT_FALSE(belongsToResult(file, "result bytes\r\n "));  // another result
    EXPECT_FALSE(belongsToResult(file, "result bytes\n\r"));   // same size, other bytes
    EXPECT_FALSE(belongsToResult("# angle 30.0 deg, FID 100.0 cm\r\n", result));  // no identity at all
    EXPECT_FALSE(belongsToResult("", result));
    EXPECT_FALSE(parseIdentityLine("sha256=00").has_value());
}

}  // namespace
}  // namespace velmora
