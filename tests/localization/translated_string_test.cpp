// The lookup of the service's error keys in the current locale.
#include "localization/locale_settings.h"
#include "localization/translated_string.h"
#include "tests/localization/shipped_texts.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

// Runs each test in English and puts the previous locale back afterwards.
class TranslatedString : public ::testing::Test {
protected:
    void SetUp() override { m_previous = LocaleSettings::instance().setLocale(AppLocale::en); }
    void TearDown() override { LocaleSettings::instance().setLocale(m_previous); }

private:
    AppLocale m_previous = AppLocale::vi;
};

struct LookupCase {
    const char* name;
    QString key;
    QVariantMap data;
    std::optional<QString> english;
};

// Blanks around the key are cut off. A key under "error." can also answer with the text of the
// rest of the key: error.general.version gives that of general.version, here "Version: 1.2". The
// reverse is not tried, so auth.user_not_found gives nothing, and the prefix is case-sensitive.
const LookupCase kLookups[] = {
    {"Exact", QStringLiteral("error.general.something_went_wrong"), {}, QStringLiteral("Something went wrong.")},
    {"Trimmed",
     QStringLiteral(" \t error.general.something_went_wrong \n"),
     {},
     QStringLiteral("Something went wrong.")},
    {"NotError", QStringLiteral("general.logout"), {}, QStringLiteral("Logout")},
    {"Absent", QString(), {}, std::nullopt},
    {"Empty", QStringLiteral(""), {}, std::nullopt},
    {"Blanks", QStringLiteral("   "), {}, std::nullopt},
    {"RetryWithoutErrorPrefix",
     QStringLiteral("error.validation.emailIsRequired"),
     {},
     QStringLiteral("Please enter email.")},
    {"NoPrefixAdded", QStringLiteral("auth.user_not_found"), {}, std::nullopt},
    {"PrefixAlone", QStringLiteral("error."), {}, std::nullopt},
    {"PrefixInOtherCase", QStringLiteral("Error.validation.emailIsRequired"), {}, std::nullopt},
    {"UnknownWithPrefix", QStringLiteral("error.auth.no_such_code"), {}, std::nullopt},
    {"UnknownWithoutPrefix", QStringLiteral("nothing.here"), {}, std::nullopt},
    {"GroupPath", QStringLiteral("error.auth"), {}, std::nullopt},
    // A parametrised text gets the error's named values.
    {"ParametrisedWithoutItsValue", QStringLiteral("error.export.daily_export_limit_reached"), {}, std::nullopt},
    {"ParametrisedWithEmailOnly",
     QStringLiteral("error.export.daily_export_limit_reached"),
     {{"email", "a@b.c"}},
     std::nullopt},
    {"ParametrisedWithItsValue",
     QStringLiteral("error.export.daily_export_limit_reached"),
     {{"limit_export", 20}, {"email", "a@b.c"}},
     std::nullopt /* checked below: the filled text */},
    {"RetriedParametrised",
     QStringLiteral("error.general.version"),
     {{"version", "1.2"}},
     QStringLiteral("Version: 1.2")},
};

// The base fixture's SetUp switches to English, the language of the texts expected in the table.
class TranslatedStringLookup : public TranslatedString, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(TranslatedStringLookup, AnswersInTheCurrentLocale)
{
    const LookupCase& c = GetParam();
    const std::optional<QString> text = getTranslatedString(c.key, c.data);
    if (QLatin1StringView(c.name) == QLatin1StringView("ParametrisedWithItsValue")) {
        // Filled without email, as the map refuses names the text does not take; the lookup is
        // given email as well and must still come to the same text.
        const std::optional<QString> filled =
            flatMapLookup(AppLocale::en, u"error.export.daily_export_limit_reached").call({{"limit_export", 20}});
        // Two empty optionals would compare equal below, so the direct call has to yield a text
        // first.
        ASSERT_TRUE(filled.has_value());
        EXPECT_TRUE(filled->contains(QStringLiteral("20")));
        EXPECT_EQ(text, filled);
        // This row's english is nothing, so going on to the last check would fail.
        return;
    }
    EXPECT_EQ(text, c.english);
}

INSTANTIATE_TEST_SUITE_P(Keys, TranslatedStringLookup, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslatedString, FollowsTheCurrentLocale)
{
    const QString key = QStringLiteral("error.general.something_went_wrong");
    EXPECT_EQ(getTranslatedString(key), QStringLiteral("Something went wrong."));
    // getTranslatedString takes no locale: it reads the current one at each call, so the switch
    // shows at the next call.
    LocaleSettings::instance().setLocale(AppLocale::vi);
    // Read from the Vietnamese root itself, so the test does not repeat the wording and survives a
    // change of the data.
    const QString vietnamese = LocaleSettings::instance().translations(AppLocale::vi)[key].text();
    EXPECT_EQ(getTranslatedString(key), vietnamese);
    // A Vietnamese text still to be written is shown in English, and the two would then be equal;
    // a difference can be asked for only when there is no fallback.
    if (!isFallbackText(AppLocale::vi, key)) {
        EXPECT_NE(vietnamese, QStringLiteral("Something went wrong."));
    }
    LocaleSettings::instance().setLocale(AppLocale::en);
    EXPECT_EQ(getTranslatedString(key), QStringLiteral("Something went wrong."));
}

TEST_F(TranslatedString, TakesTheErrorObjectsJsonData)
{
    QJsonObject data;
    data.insert(QStringLiteral("limit_export"), 5);
    // The JSON object is passed as it is; its number must reach the text as 5, with the
    // placeholder gone.
    const std::optional<QString> text =
        getTranslatedString(QStringLiteral("error.export.daily_export_limit_reached"), data);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains(u'5')) << qPrintable(*text);
    EXPECT_FALSE(text->contains(QStringLiteral("{limit_export}")));
}

// The expected email tells two results apart: an empty string is an answer without an address,
// nothing means that the data has the wrong shape.
struct EmailCase {
    const char* name;
    QVariantMap data;
    std::optional<QString> email;
};

// "emails" goes before "email" as soon as it holds a list, even an empty one. Its entries are
// joined with a comma and a blank, and the number 7 becomes "7". Without either key the result is
// an empty string, but an "emails" that is no list gives nothing.
const EmailCase kEmails[] = {
    {"TwoInTheList",
     {{"emails", QVariantList{"a@x.io", "b@y.io"}}, {"email", "c@z.io"}},
     QStringLiteral("a@x.io, b@y.io")},
    {"StringList", {{"emails", QStringList{"a@x.io"}}}, QStringLiteral("a@x.io")},
    {"EmptyListWins", {{"emails", QVariantList{}}, {"email", "c@z.io"}}, QString()},
    {"SingleEmail", {{"email", "c@z.io"}}, QStringLiteral("c@z.io")},
    {"Neither", {}, QString()},
    {"EmailsNotAList", {{"emails", "a@x.io"}}, std::nullopt},
    {"FromJson", QJsonObject{{"emails", QJsonArray{"a@x.io", 7}}}.toVariantMap(), QStringLiteral("a@x.io, 7")},
};

class ErrorEmailArgument : public ::testing::TestWithParam<EmailCase> {};

TEST_P(ErrorEmailArgument, ComesFromEmailsThenEmail)
{
    // A null and an empty QString compare equal, so the QString() rows accept either form but not
    // an absent value.
    EXPECT_EQ(errorEmailArgument(GetParam().data), GetParam().email);
}

INSTANTIATE_TEST_SUITE_P(Data, ErrorEmailArgument, ::testing::ValuesIn(kEmails),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the data of the EmailsNotAList row, for which errorEmailArgument gives nothing.
TEST_F(TranslatedString, AnEmailThatIsNotAListRefusesTheParametrisedText)
{
    // The text does not take `email`; with "emails" malformed and its own
    // value missing, there is no text to show.
    EXPECT_EQ(getTranslatedString(QStringLiteral("error.export.daily_export_limit_reached"),
                                  QVariantMap{{"emails", "a@x.io"}}),
              std::nullopt);
}

} // namespace
} // namespace zarvi
