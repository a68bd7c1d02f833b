#include <gtest/gtest.h>

#include "app/services/text_conversions.h"
#include "service_strings.h"

using namespace plenvo;

TEST(TextConversions, Utf8BytesAndLengths)
{
    struct Case {
        std::u16string wide;
        QByteArray utf8;
    } cases[] = {
        {u"", QByteArray("", 0)},
        {u"abc", "abc"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},                    // a surrogate pair
        {u"a\U0001D11Eb\u00e9", "a\xf0\x9d\x84\x9e" "b\xc3\xa9"}, // mixed
    };
    for (const Case& c : cases) {
        const QStringView wide(c.wide.data(), qsizetype(c.wide.size()));
        int length = -1;
        const QByteArray bytes = WideToUtf8WithLength(wide, &length);
        EXPECT_FALSE(bytes.isNull());
        EXPECT_EQ(bytes, c.utf8) << bytes.toHex().constData();
        EXPECT_EQ(length, c.utf8.size());
        EXPECT_EQ(bytes.constData()[bytes.size()], '\0');
        EXPECT_EQ(WideToUtf8(wide), c.utf8);

        const QString back = Utf8ToWide(c.utf8.constData());
        EXPECT_FALSE(back.isNull());
        EXPECT_EQ(back, wide.toString());
    }
}

TEST(TextConversions, NullInputGivesNull)
{
    int length = -1;
    EXPECT_TRUE(WideToUtf8WithLength(QStringView(), &length).isNull());
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(WideToUtf8(QString()).isNull());
    EXPECT_TRUE(WideToUtf8WithLength(u"ab", nullptr) == "ab");
    EXPECT_TRUE(Utf8ToWide(nullptr).isNull());
}

TEST(TextConversions, InvalidInputBecomesReplacementCharacters)
{
    // Lone surrogates, also a high one at the very end, become U+FFFD (EF BF BD).
    const char16_t lone[] = {u'a', 0xDC00, u'b', 0xD83D};
    int length = 0;
    EXPECT_EQ(WideToUtf8WithLength(QStringView(lone, 4), &length),
              QByteArray("a\xef\xbf\xbd" "b\xef\xbf\xbd"));
    EXPECT_EQ(length, 8);

    // Broken UTF-8: a bad continuation byte, a truncated sequence at the end.
    const QString wide = Utf8ToWide("\xc3(x\xf0\x9f\x98");
    ASSERT_FALSE(wide.isEmpty());
    EXPECT_EQ(wide.at(0), QChar(0xFFFD));
    EXPECT_EQ(wide.at(1), u'(');
    EXPECT_EQ(wide.at(2), u'x');
    EXPECT_EQ(wide.back(), QChar(0xFFFD));
}
