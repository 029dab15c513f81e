/*
 * Checks that each of the three locales yields a non-empty text map and pins the English app
 * title.
 */
#include "tests/texts/text_data.h"

#include <gtest/gtest.h>

using zarvi::test::shippedTexts;

TEST(ShippedTexts, EveryLocaleHasShippedTexts)
{
    for (const char* locale : {"vi", "en", "zh"})
        EXPECT_FALSE(shippedTexts(QString::fromLatin1(locale)).isEmpty()) << locale;
    EXPECT_EQ(shippedTexts("en").value("general.appTitle"), QStringLiteral("Zarvi"));
}
