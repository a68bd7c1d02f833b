/*
 * Checks the Base64 encoder and decoder against fixed vectors, Qt's own encoder and hand-made
 * broken input. The QByteArray forms are run in both directions, the pointer forms for their
 * returned length, the reported count and the buffer's edge. The tests share only the constant
 * vector table, so they can run in any order.
 */
#include "tags/base64.h"

#include <gtest/gtest.h>

namespace plenvo::tags {
namespace {

struct Vector {
    const char* plain;
    const char* padded;
    const char* unpadded;
};

// RFC 4648, section 10.
constexpr Vector kRfcVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsBothWaysWithAndWithoutPadding)
{
    for (const Vector& v : kRfcVectors) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(Base64Encode(QByteArray(v.plain), true), QByteArray(v.padded));
        EXPECT_EQ(Base64Encode(QByteArray(v.plain), false), QByteArray(v.unpadded));
        EXPECT_EQ(Base64Decode(QByteArray(v.padded)), QByteArray(v.plain));
        EXPECT_EQ(Base64Decode(QByteArray(v.unpadded)), QByteArray(v.plain));
    }
}

TEST(Base64, EveryByteValueSurvivesAndMatchesQt)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // 37 is one more than a multiple of three, so lengths 0, 37 and 74 leave 0, 1 and 2 bytes
    // over.
    for (int len = 0; len <= all.size(); len += 37) {
        const QByteArray part = all.left(len);
        // toBase64() pads by default, so this also fixes the default of the omitted padding
        // argument.
        EXPECT_EQ(Base64Encode(part), part.toBase64());
        EXPECT_EQ(Base64Decode(Base64Encode(part)), part);
    }
}

TEST(Base64, PointerFormReportsCountAndLeavesTheRestOfTheBuffer)
{
    const std::uint8_t in[] = {'f', 'o', 'o', 'b'};
    char out[9] = "########";
    // No call can report -1, so a count left unwritten shows.
    qsizetype count = -1;
    EXPECT_EQ(Base64Encode(in, 4, out, &count, true), 8);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(QByteArray(out, 8), QByteArray("Zm9vYg=="));

    // Six characters carry 36 bits: four whole bytes and four spare bits. The 0xAA marks a byte
    // the decoder must not touch.
    std::uint8_t bytes[6] = {0, 0, 0, 0, 0, 0xAA};
    EXPECT_EQ(Base64Decode("Zm9vYg", 6, bytes, &count), 4);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(bytes[5], 0xAA);
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Zm9v=Zm9v", "foo"},      // nothing behind "=" counts
        {"Zm9v\nYmFy", "foo"},     // wrapped text: the first line only
        {"Zm9v YmFy", "foo"},      // a space ends it too
        {"Zm9vY", "foo"},          // one character left gives no byte
        {"Zm9vYm*Fy", "foob"},     // an unfinished group before the stop still counts
        {"*Zm9v", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(QByteArray(c.text)), QByteArray(c.expected));
    }
}

TEST(Base64, AlphabetTest)
{
    // An int counter, since an 8-bit one would never reach 256.
    for (int c = 0; c < 256; ++c) {
        const bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= '0' && c <= '9') || c == '+' || c == '/';
        EXPECT_EQ(IsBase64Char(char(c)), expected) << c;
    }
}

} // namespace
} // namespace plenvo::tags
