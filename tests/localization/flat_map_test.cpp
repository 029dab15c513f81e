// The flat key map of each locale: exact lookups and the calls of
// parametrised entries.
#include "generated/translations.h"
#include "tests/localization/shipped_texts.h"

#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

// The one entry of the flat map that has no place among the tree keys, hence the extra one in the
// English key count below.
const char* const kFlatOnlyKey = "addons.fashionTryon.pleaseSelectReference";

TEST(FlatMap, TheFlatOnlyKeyExistsOnlyInEnglish)
{
    const TextEntry english = TranslationsEn::build()->operator[](kFlatOnlyKey);
    ASSERT_TRUE(english.isText());
    EXPECT_EQ(english.text(), QStringLiteral("Please select a reference model image."));
    // The other two locales answer with a null entry and not with the English text: the fallback
    // to English does not reach a flat-only key.
    EXPECT_TRUE(Translations::build()->operator[](kFlatOnlyKey).isNull());
    EXPECT_TRUE(TranslationsZhCn::build()->operator[](kFlatOnlyKey).isNull());
    EXPECT_EQ(flatMapKeys(AppLocale::en).size(), kTreeKeyCount + 1);
    EXPECT_EQ(flatMapKeys(AppLocale::vi).size(), kTreeKeyCount);
    EXPECT_EQ(flatMapKeys(AppLocale::zhCn).size(), kTreeKeyCount);
    EXPECT_FALSE(flatMapKeys(AppLocale::vi).contains(QLatin1StringView(kFlatOnlyKey)));
}

struct MissCase {
    const char* name;
    QString key;
};

// Keys the map must not answer: the lookup is exact.
const MissCase kMisses[] = {
    {"GroupPath", QStringLiteral("general")},
    {"GroupOfGroups", QStringLiteral("error.auth")},
    {"LeadingBlank", QStringLiteral(" general.logout")},
    {"TrailingBlank", QStringLiteral("general.logout ")},
    {"UpperCase", QStringLiteral("General.logout")},
    {"WithoutItsGroup", QStringLiteral("general.something_went_wrong")},
    {"Unknown", QStringLiteral("general.noSuchKey")},
    {"Empty", QString()},
    {"PastTheEnd", QStringLiteral("zzz.zzz")},
    {"BeforeTheStart", QStringLiteral("A.a")},
};

class FlatMapMiss : public ::testing::TestWithParam<MissCase> {};

TEST_P(FlatMapMiss, YieldsNothingInEveryLocale)
{
    for (const AppLocale locale : {AppLocale::vi, AppLocale::en, AppLocale::zhCn}) {
        const std::unique_ptr<Translations> root = buildTranslations(locale);
        // The key goes in as a QStringView, so the Empty row looks up a null view and must miss
        // like the others.
        EXPECT_TRUE((*root)[QStringView(GetParam().key)].isNull()) << qPrintable(GetParam().key);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, FlatMapMiss, ::testing::ValuesIn(kMisses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlatMap, LooksUpByUtf16AndLatin1Keys)
{
    const std::unique_ptr<TranslationsEn> en = TranslationsEn::build();
    EXPECT_EQ((*en)[u"error.general.something_went_wrong"].text(), QStringLiteral("Something went wrong."));
    // Addresses are compared, not contents: the map must hand out the very string that the typed
    // member returns, without a copy.
    EXPECT_EQ(&(*en)[QStringLiteral("general.logout")].text(), &en->general().logout());
    EXPECT_EQ(&(*en)["general.logout"].text(), &en->general().logout());
    // flatMapLookup takes no root, yet it must reach the same string object as the root built
    // above, so the two share their texts.
    EXPECT_EQ(&flatMapLookup(AppLocale::en, u"general.logout").text(), &en->general().logout());
}

struct CallCase {
    const char* name;
    const char* key;
    QVariantMap arguments;
    std::optional<QString> english; // nothing: the call is refused
};

// A call is refused when a value is missing, when a foreign name such as email comes along with
// the right ones, or when the entry is plain text, even with no arguments. Numbers are written in
// their short form: 10 gives "10" and 2.5 gives "2.5".
const CallCase kCalls[] = {
    {"AllArguments", "general.exportStatusBatch", {{"current", 1}, {"total", 3}}, QStringLiteral("Image 1/3")},
    {"MissingArgument", "general.exportStatusBatch", {{"current", 1}}, std::nullopt},
    {"ForeignArgument", "general.exportStatusBatch", {{"current", 1}, {"total", 3}, {"email", "a@b.c"}}, std::nullopt},
    {"NoArguments", "general.version", {}, std::nullopt},
    {"OnlyEmail", "error.export.daily_export_limit_reached", {{"email", "a@b.c"}}, std::nullopt},
    {"TextsUnchanged",
     "previewSetting.storageUsage",
     {{"used", "1.2 GB"}, {"total", "5 GB"}},
     QStringLiteral("Using 1.2 GB of 5 GB")},
    {"Integer",
     "addons.maxUploadLimit",
     {{"count", 10}},
     QStringLiteral("You can upload a maximum of 10 images at a time.")},
    {"Double", "general.version", {{"version", 2.5}}, QStringLiteral("Version: 2.5")},
    {"PlainTextIsNotCallable", "general.logout", {}, std::nullopt},
};

class FlatMapCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(FlatMapCall, FillsExactlyItsParameters)
{
    const CallCase& c = GetParam();
    QString error;
    // The temporary root lives to the end of this full expression, so the entry is called while
    // its root still exists.
    const std::optional<QString> text = TranslationsEn::build()->operator[](c.key).call(c.arguments, &error);
    EXPECT_EQ(text, c.english);
    // Text and error exclude each other: a filled text leaves the error empty, and a refusal must
    // set a message.
    EXPECT_EQ(error.isEmpty(), c.english.has_value()) << qPrintable(error);
}

INSTANTIATE_TEST_SUITE_P(Calls, FlatMapCall, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlatMap, ParametersAreTheSameInEveryLocaleWhateverTheirOrderInTheText)
{
    // The Chinese sentence names `filter` before `count`.
    for (const AppLocale locale : {AppLocale::vi, AppLocale::en, AppLocale::zhCn}) {
        const TextEntry entry = flatMapLookup(locale, u"processingComplete.subTitle");
        // The list has one fixed order, count before filter, so it can be compared without knowing
        // how a language builds the sentence.
        EXPECT_EQ(entry.parameters(), (QStringList{QStringLiteral("count"), QStringLiteral("filter")}));
        const std::optional<QString> text = entry.call({{"count", 4}, {"filter", "Glow"}});
        ASSERT_TRUE(text.has_value());
        // Word order differs between the languages, so the check is that both values appear, not
        // where.
        EXPECT_TRUE(text->contains(u'4') && text->contains(QStringLiteral("Glow"))) << qPrintable(*text);
    }
    const TextEntry entry = flatMapLookup(AppLocale::vi, u"error.export.daily_export_limit_reached");
    // This text asks for limit_export alone, which is why the OnlyEmail row above is refused.
    EXPECT_EQ(entry.parameters(), QStringList{QStringLiteral("limit_export")});
}

} // namespace
} // namespace zarvi
