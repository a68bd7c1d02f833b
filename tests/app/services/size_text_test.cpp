#include <gtest/gtest.h>

#include "app/services/size_text.h"
#include "service_strings.h"
#include "support/tools.h"


#include <string>

using namespace plenvo;

TEST(SizeText, UnitsAndDecimals)
{
    ASSERT_TRUE(test::LoadServiceStrings());
    const qint64 kiB = 1024, MiB = kiB * 1024, GiB = MiB * 1024;
    const struct {
        qint64 size;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1024 bytes"},
        {1025, "1.00 kB"},
        {1536, "1.50 kB"},
        {2048, "2 kB"},
        {MiB, "1024 kB"},
        {MiB + 1, "1.00 MB"},
        {MiB * 3 / 2, "1.50 MB"},
        {GiB, "1024 MB"},
        {0xFFFFFFFFLL, "4.00 GB"},
        // Beyond 32 bits the real size shows.
        {4 * GiB, "4 GB"},
        {4 * GiB + 1, "4.00 GB"},
        {5 * GiB + GiB / 2, "5.50 GB"},
        {3 * 1024 * GiB, "3072 GB"},
        {-1, "0 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileSizeText(c.size), c.text) << c.size;
    EXPECT_EQ(FileSizeErrorText("/m/a.wav", 0), "Sorry, but the file /m/a.wav : ");
}

TEST(SizeText, SizeLineIgnoresTheUserLocale)
{
    ASSERT_TRUE(test::LoadServiceStrings());
    PLENVO_GERMAN_LOCALE(german);
    EXPECT_EQ(SizeLineText(1536), "  Size                    1.50 kB");
    EXPECT_EQ(SizeLineText(1234567890123LL), "  Size                    1149.78 GB");
}
