// The current locale: the tag parser, switching and the stored choice.
#include "localization/locale_settings.h"
#include "tests/localization/shipped_texts.h"
#include "tests/support/temp_dir.h"
#include "utils/storage/key_value_store.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

struct TagCase {
    const char* tag;
    AppLocale locale;
};

// A known language decides, whatever script or region follows: zh-TW gives zhCn. With an unknown
// language the region is tried, so fr-CN gives zhCn while de-DE ends in vi. Matching is
// case-sensitive and covers the whole tag: en_us, en- and en-US-x fall to vi although they start
// with a known language.
const TagCase kTags[] = {
    {"vi", AppLocale::vi},
    {"en", AppLocale::en},
    {"zh", AppLocale::zhCn},
    {"zh_CN", AppLocale::zhCn},
    {"zh-CN", AppLocale::zhCn},
    {"zh-TW", AppLocale::zhCn},
    {"zh-Hans-CN", AppLocale::zhCn},
    {"zh_Hant", AppLocale::zhCn},
    {"en-US", AppLocale::en},
    {"en_GB", AppLocale::en},
    {"vi-VN", AppLocale::vi},
    {"fr", AppLocale::vi},
    {"fr-CN", AppLocale::zhCn},
    {"de-DE", AppLocale::vi},
    {"es-419", AppLocale::vi},
    {"EN", AppLocale::vi},
    {"", AppLocale::vi},
    {"en_us", AppLocale::vi},
    {" en", AppLocale::vi},
    {"en-", AppLocale::vi},
    {"english", AppLocale::vi},
    {"e", AppLocale::vi},
    {"en-US-x", AppLocale::vi},
    {"zh--CN", AppLocale::vi},
};

class LocaleTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(LocaleTag, ChoosesTheBestLocale)
{
    const QString tag = QString::fromLatin1(GetParam().tag);
    EXPECT_EQ(AppLocaleUtils::instance().parseLocaleTag(tag), GetParam().locale) << GetParam().tag;
    LocaleSettings settings;
    // A new object already stands at vi, so it is moved to en first; a tag that falls back to vi
    // then has to cause a real switch.
    settings.setLocale(AppLocale::en);
    EXPECT_EQ(settings.setLocaleRaw(tag), GetParam().locale);
    EXPECT_EQ(settings.currentLocale(), GetParam().locale);
}

// There is no name generator because tags hold dashes and blanks, or nothing at all, which a test
// name may not. The rows are numbered instead.
INSTANTIATE_TEST_SUITE_P(Tags, LocaleTag, ::testing::ValuesIn(kTags));

TEST(LocaleSettings, StartsInTheBaseLocaleAndSignalsOnlyChanges)
{
    LocaleSettings settings;
    EXPECT_EQ(settings.currentLocale(), AppLocale::vi);
    EXPECT_EQ(&settings.currentTranslations(), &settings.translations(AppLocale::vi));
    EXPECT_EQ(settings.currentTranslations().meta().locale, AppLocale::vi);

    QSignalSpy changes(&settings, &LocaleSettings::localeChanged);
    EXPECT_EQ(settings.setLocale(AppLocale::vi), AppLocale::vi);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(settings.setLocale(AppLocale::zhCn), AppLocale::zhCn);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<AppLocale>(), AppLocale::zhCn);
    EXPECT_EQ(settings.currentTranslations().meta().locale, AppLocale::zhCn);
    // The trees are made once: switching back hands out the same root.
    const Translations* chinese = &settings.currentTranslations();
    settings.setLocale(AppLocale::en);
    settings.setLocale(AppLocale::zhCn);
    EXPECT_EQ(&settings.currentTranslations(), chinese);
    // One signal for the first zhCn, one for en and one for the return to zhCn; setting vi while
    // it was current added none.
    EXPECT_EQ(changes.count(), 3);
}

struct StoredCase {
    const char* name;
    std::optional<QJsonValue> stored; // nothing: the key is absent
    AppLocale locale;
};

// A missing or non-text value gives en, whereas a text that names no known locale goes through the
// tag rules and gives vi. The two defaults differ, so an empty string is not the same as an absent
// key.
const StoredCase kStored[] = {
    {"Nothing", std::nullopt, AppLocale::en},
    {"Chinese", QJsonValue(QStringLiteral("zh")), AppLocale::zhCn},
    {"Vietnamese", QJsonValue(QStringLiteral("vi")), AppLocale::vi},
    {"English", QJsonValue(QStringLiteral("en")), AppLocale::en},
    {"UpperCase", QJsonValue(QStringLiteral("EN")), AppLocale::vi},
    {"Empty", QJsonValue(QString()), AppLocale::vi},
    {"French", QJsonValue(QStringLiteral("fr")), AppLocale::vi},
    {"FrenchOfChina", QJsonValue(QStringLiteral("fr-CN")), AppLocale::zhCn},
    {"NotAText", QJsonValue(3), AppLocale::en},
};

class StoredLocale : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredLocale, IsRestoredAtStart)
{
    // The directory is declared before the store, so the store is destroyed first.
    test::TempDir dir;
    KeyValueStore store;
    ASSERT_TRUE(store.open(dir.path()));
    if (GetParam().stored)
        store.write(QString::fromLatin1(LocaleSettings::kLocaleKey), *GetParam().stored);
    LocaleSettings settings;
    // Starts from a locale other than the expected one, so a restore that changes nothing cannot
    // pass: expected vi starts at en, expected en or zhCn starts at vi.
    settings.setLocale(AppLocale::vi == GetParam().locale ? AppLocale::en : AppLocale::vi);
    EXPECT_EQ(settings.restoreLocale(store), GetParam().locale);
    EXPECT_EQ(settings.currentLocale(), GetParam().locale);
}

INSTANTIATE_TEST_SUITE_P(Values, StoredLocale, ::testing::ValuesIn(kStored),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocaleSettings, StoresTheChoiceAndSurvivesAReopen)
{
    test::TempDir dir;
    {
        // This store ends with the block, so the one opened below has to load the directory
        // afresh.
        KeyValueStore store;
        ASSERT_TRUE(store.open(dir.path()));
        EXPECT_FALSE(LocaleSettings::hasSelectedLanguage(store));
        LocaleSettings::storeLocale(store, AppLocale::zhCn);
        // Storing a locale does not set the flag for a selected language; markLanguageSelected
        // does that separately.
        EXPECT_FALSE(LocaleSettings::hasSelectedLanguage(store));
        LocaleSettings::markLanguageSelected(store);
        ASSERT_TRUE(store.flush());
    }
    KeyValueStore reopened;
    ASSERT_TRUE(reopened.open(dir.path()));
    // The key names are spelled out to pin the stored format: a renamed key would no longer find a
    // choice stored earlier. zhCn is stored as its language code.
    EXPECT_EQ(reopened.readString(QStringLiteral("APP_LOCALE")), QStringLiteral("zh"));
    EXPECT_TRUE(reopened.read(QStringLiteral("has_selected_language")).toBool());
    EXPECT_TRUE(LocaleSettings::hasSelectedLanguage(reopened));
    LocaleSettings settings;
    EXPECT_EQ(settings.restoreLocale(reopened), AppLocale::zhCn);
}

TEST(AppLocaleUtils, DescribesTheLocales)
{
    const AppLocaleUtils& utils = AppLocaleUtils::instance();
    EXPECT_EQ(utils.baseLocale(), AppLocale::vi);
    EXPECT_EQ(utils.locales(), (QList<AppLocale>{AppLocale::vi, AppLocale::en, AppLocale::zhCn}));
    const QList<QLocale> platform = utils.supportedLocales();
    ASSERT_EQ(platform.size(), 3);
    EXPECT_EQ(platform[0].language(), QLocale::Vietnamese);
    EXPECT_EQ(platform[1].language(), QLocale::English);
    EXPECT_EQ(platform[2].language(), QLocale::Chinese);
    EXPECT_EQ(platform[2].territory(), QLocale::China);
    EXPECT_EQ(appLocaleLanguageCode(AppLocale::zhCn), QLatin1StringView("zh"));
    EXPECT_EQ(appLocaleCountryCode(AppLocale::zhCn), QLatin1StringView("CN"));
    EXPECT_TRUE(appLocaleCountryCode(AppLocale::en).isEmpty());
    // text_tree_test.cpp cuts the ten characters of "AppLocale." off this form to name its tests,
    // so the prefix must keep its length.
    EXPECT_EQ(appLocaleName(AppLocale::zhCn), QLatin1StringView("AppLocale.zhCn"));
}

} // namespace
} // namespace zarvi
