/*
 * Checks the form validators with tables of inputs, each paired with the exact message expected,
 * or with no message where the input passes. A row with several faults also pins which rule is
 * reported first, so reordering the checks inside a validator shows up here. Most cases run on a
 * fixture whose `texts` supply the wording and whose `warnings` collect the notices. The last test
 * works without hooks, on the application's own text tree, and switches the shared locale and
 * clock, which it puts back at its end.
 */
#include "tests/shell_core/shell_hooks_fixture.h"
#include "utils/validators/z_validator.h"

#include <QList>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

using Result = ZValidator::Result;
// Success is the absence of a message, so even an empty string would compare as a failure with
// this.
const Result kValid = std::nullopt;

// The English texts of the validation group, as the text tree holds them.
class ValidatorTest : public test::ShellHooksFixture {
protected:
    void SetUp() override
    {
        ShellHooksFixture::SetUp();
        // The e-mail and phone tables and the title of the selection warning compare with these
        // strings letter for letter, so a rewording here needs the same change there.
        texts.insert("validation.phoneNotValid", "Invalid phone number format.");
        texts.insert("validation.emailNotValid", "Email is not valid. Please check again.");
        texts.insert("addons.title", "AI Tools");
    }
};

TEST_F(ValidatorTest, Email)
{
    // Malformed addresses share this one text, while missing and empty input get the "Please
    // enter" text, so the empty check has to come before the format check. The last label passes
    // with 2 ("co"), 3 ("com") and 4 ("abcd") letters. The row ending in a newline is there
    // because `$` in a PCRE pattern also matches just before a final newline; the match has to be
    // anchored at the very end.
    const Result invalid = QStringLiteral("Email is not valid. Please check again.");
    const struct {
        std::optional<QString> value;
        Result expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("Please enter email.")},
        {QString(""), QStringLiteral("Please enter email.")},
        {QString("user@example.com"), kValid},
        {QString("first.last-x_1@mail.example.info"), kValid},
        {QString("u@ex-ample.co"), kValid},
        {QString("u@example.c"), invalid}, // last label of 1
        {QString("u@example.museum"), invalid}, // last label of 6
        {QString("u@example.abcde"), invalid}, // last label of 5
        {QString("u@example.abcd"), kValid},
        {QString("u@localhost"), invalid},
        {QString("u+tag@example.com"), invalid},
        {QString("user@example.com\n"), invalid},
        {QString(" user@example.com"), invalid},
        {QString("us er@example.com"), invalid},
        {QString::fromUtf8("tên@example.com"), invalid},
        {QString("@example.com"), invalid},
        {QString("u@@example.com"), invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZValidator::validateEmail(c.value), c.expected) << c.value.value_or("<none>").toStdString();
}

TEST_F(ValidatorTest, Password)
{
    // Length is counted in characters, not bytes: "Ab1!é" takes 6 bytes in UTF-8 but has 5
    // characters, and it is reported as too short before its accented letter is looked at. The
    // later rows each lack one kind of character, so each message can have just one cause. A space
    // or ";" is not refused as such; it merely does not count as the special character, which is
    // why "Abc1x;" gets that message.
    const struct {
        std::optional<QString> value;
        Result expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("Please enter password.")},
        {QString(""), QStringLiteral("Please enter password.")},
        {QString("Ab1!x"), QStringLiteral("Password must be at least 6 characters long.")},
        {QString::fromUtf8("Ab1!é"), QStringLiteral("Password must be at least 6 characters long.")},
        {QString("Ab1!xy"), kValid},
        {QString("Ab1!") + QString(28, 'x'), kValid}, // 32
        {QString("Ab1!") + QString(29, 'x'), QStringLiteral("Password must be at most 32 characters long.")},
        {QString::fromUtf8("Ab1!xyé"), QStringLiteral("Password must not contain Vietnamese or special characters.")},
        {QString("ab1!xy"), QStringLiteral("Password must contain at least one uppercase letter.")},
        {QString("Abc!xy"), QStringLiteral("Password must contain at least one number.")},
        {QString("Abc1xy"), QStringLiteral("Password must contain at least one special character.")},
        {QString("Abc1x "), QStringLiteral("Password must contain at least one special character.")},
        {QString("Abc1x;"), QStringLiteral("Password must contain at least one special character.")},
        {QString("Abc1x\""), kValid},
        {QString("Abc1x`"), kValid},
        {QString("Abc1x\\"), kValid},
        {QString("Abc1x="), kValid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZValidator::validatePassword(c.value), c.expected) << c.value.value_or("<none>").toStdString();
    // Every one of the 30 special characters counts.
    const QString special = QStringLiteral("!@#$%^&*(),.?\":{}|<>[]\\/~`_+-=");
    // The escapes `\"` and `\\` are one character each. A slip in the literal stops the test here
    // instead of quietly changing what the loop covers.
    ASSERT_EQ(special.size(), 30);
    // "Abc12" brings the uppercase letter, the number and 5 characters. The appended one is the
    // sixth and the sole special character, so acceptance depends on it alone.
    for (QChar c : special)
        EXPECT_EQ(ZValidator::validatePassword(QStringLiteral("Abc12") + c), kValid) << QString(c).toStdString();
}

TEST_F(ValidatorTest, ConfirmPassword)
{
    const QString required = QStringLiteral("Password confirmation is required");
    const QString mismatch = QStringLiteral("The passwords do not match");
    // A missing or empty confirmation differs from the password too, but it has to be reported as
    // missing, so that check runs before the comparison.
    EXPECT_EQ(ZValidator::validateConfirmPassword("Secret1!", std::nullopt), required);
    EXPECT_EQ(ZValidator::validateConfirmPassword("Secret1!", QString("")), required);
    // The comparison is exact: a change of case or a trailing space is a mismatch, so neither side
    // may be trimmed or folded.
    EXPECT_EQ(ZValidator::validateConfirmPassword("Secret1!", QString("secret1!")), mismatch);
    EXPECT_EQ(ZValidator::validateConfirmPassword("Secret1!", QString("Secret1! ")), mismatch);
    EXPECT_EQ(ZValidator::validateConfirmPassword("Secret1!", QString("Secret1!")), kValid);
}

TEST_F(ValidatorTest, PhoneNumber)
{
    // The checks run in the order format, length, sequence. A lone "+" shows the first step: it
    // has no digits at all, yet it gets the format text and not the length text. Hyphens and
    // brackets pass as separators, spaces do not, and "+" is accepted at the front but not after
    // "84".
    const Result invalid = QStringLiteral("Invalid phone number format.");
    const Result length = QStringLiteral("Please enter phone number from 8 to 15 digits.");
    const Result sequential = QStringLiteral("Phone number must not contain sequential digits.");
    const struct {
        std::optional<QString> value;
        Result expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("Please enter phone number.")},
        {QString(""), QStringLiteral("Please enter phone number.")},
        {QString("+84 912345670"), invalid},
        {QString("(028) 38291234"), invalid},
        {QString("091-555-7733"), kValid},
        {QString("(028)38291234"), kValid},
        {QString("+84912555733"), kValid},
        {QString("84+912555733"), invalid},
        {QString("0912a55733"), invalid},
        {QString("+"), invalid},
        {QString("0912557"), length}, // 7 digits
        {QString("09125573"), kValid}, // 8
        {QString("091255733312345"), kValid}, // 15
        {QString("0912557333123456"), length}, // 16
        {QString("0123456789"), sequential}, // 1 to 8 rising
        {QString("0912345678"), sequential},
        {QString("0987654321"), sequential}, // falling
        {QString("0912345670"), kValid}, // seven rising
        {QString("0789012345"), kValid}, // 9 then 0 breaks the run
        {QString("0111111111"), kValid}, // repeats
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZValidator::validatePhoneNumber(c.value), c.expected) << c.value.value_or("<none>").toStdString();
}

TEST_F(ValidatorTest, SequentialDigits)
{
    // A run needs 8 neighbouring digits that all step by +1 or all by -1, and it may start
    // anywhere: "00123456780" holds 0 to 8 after its first digit. In "89012345" the step from 9 to
    // 0 breaks the run and leaves 0 to 5, six digits. A repeated digit breaks it as well, and the
    // empty string has no run.
    const struct {
        const char* digits;
        bool expected;
    } cases[] = {{"1234567", false},  {"12345678", true},  {"98765432", true},  {"00123456780", true},
                 {"12345670", false}, {"89012345", false}, {"11223344", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ZValidator::hasSequentialDigits(QString::fromLatin1(c.digits)), c.expected) << c.digits;
}

TEST_F(ValidatorTest, Username)
{
    // This one text also answers a name that is too long: 64 letters pass and 65 get it. Letters
    // of other scripts are accepted, but a digit, a hyphen or an apostrophe is not. Three blanks
    // pass, since input counts as missing only when it has no characters.
    const Result notValid = QStringLiteral("Name cannot contain numbers or special characters.");
    const struct {
        std::optional<QString> value;
        Result expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("Please enter name.")},
        {QString(""), QStringLiteral("Please enter name.")},
        {QString::fromUtf8("Nguyễn Thị Hồng Nhung"), kValid},
        {QString::fromUtf8("王 小明"), kValid},
        {QString("Anna"), kValid},
        {QString("Anna 2"), notValid},
        {QString("Anne-Marie"), notValid},
        {QString("O'Brien"), notValid},
        {QString(64, 'a'), kValid},
        {QString(65, 'a'), notValid},
        {QString("   "), kValid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZValidator::validateUsername(c.value), c.expected) << c.value.value_or("<none>").toStdString();
}

TEST_F(ValidatorTest, EmptyTextNamesTheField)
{
    // The placeholder `{fieldName}` is filled with the first argument of the call, so one entry
    // serves differently named fields.
    texts.insert("validation.fieldIsRequired", "{fieldName} is required.");
    EXPECT_EQ(ZValidator::validateEmptyText("File name", std::nullopt), QStringLiteral("File name is required."));
    EXPECT_EQ(ZValidator::validateEmptyText("File name", QString("")), QStringLiteral("File name is required."));
    // Blanks count as text here; trimming the value first would turn this into a failure.
    EXPECT_EQ(ZValidator::validateEmptyText("File name", QString("  ")), kValid);
}

TEST_F(ValidatorTest, MessagesComeFromTheCurrentLocale)
{
    texts.insert("validation.emailIsRequired", QString::fromUtf8("Vui lòng nhập email."));
    // `QString()` arrives as an optional that does hold a value, a null string. It has to be
    // treated like the empty one.
    EXPECT_EQ(ZValidator::validateEmail(QString()), QString::fromUtf8("Vui lòng nhập email."));
}

TEST_F(ValidatorTest, SelectionGuardWarnsOnEmpty)
{
    // A selection passes without a notice. The list is still empty after this call, so the single
    // entry counted below must come from the empty selection.
    EXPECT_TRUE(ZValidator::addonHasSelectionOrWarn(QList<int>{1}));
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_FALSE(ZValidator::addonHasSelectionOrWarn(QList<int>{}));
    // This has to stop the test when it fails, because the next lines index into the list.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].first, "AI Tools");
    EXPECT_EQ(warnings[0].second, QStringLiteral("No image has been selected yet."));
}

} // namespace
} // namespace zarvi

#include "core/clock.h"
#include "localization/locale_settings.h"
#include "utils/formatters/z_formatter.h"

namespace zarvi {
namespace {

// Without installed hooks the texts come from the application's own text
// tree and follow the current locale.
TEST(ShellTextsTest, ComeFromTheTextTreeOfTheCurrentLocale)
{
    // Hooks are shared by the whole process. Dropping them first makes the result independent of
    // what an earlier test installed.
    ShellServices::reset();
    FakeClock clock;
    // The clock is registered by address and lives on this function's stack, so it has to be
    // unregistered before the function ends.
    Clock::setInstance(&clock);
    LocaleSettings& locale = LocaleSettings::instance();
    // The locale settings are a singleton, so the value found here is put back for the tests that
    // follow.
    const AppLocale before = locale.currentLocale();

    locale.setLocale(AppLocale::en);
    EXPECT_EQ(ShellServices::languageCode(), "en");
    EXPECT_EQ(ZValidator::validateEmail(QString()), QStringLiteral("Please enter email."));
    EXPECT_EQ(ZValidator::validateEmptyText("Name", QString()), QStringLiteral("Name is required."));
    // 125 seconds are 2 minutes and 5 seconds; the rest is dropped, not rounded up.
    EXPECT_EQ(ZFormatter::formatTimeAgo(clock.now().addSecs(-125)), QStringLiteral("Edited 2 mins ago"));

    locale.setLocale(AppLocale::vi);
    EXPECT_EQ(ShellServices::languageCode(), "vi");
    const std::optional<QString> vietnamese = ZValidator::validateEmail(QString());
    // The optional is dereferenced on the next line, so an absent message must end the test here.
    ASSERT_TRUE(vietnamese);
    EXPECT_NE(*vietnamese, QStringLiteral("Please enter email."));

    locale.setLocale(AppLocale::zhCn);
    // The code carries the language alone, without the region that the locale's name has.
    EXPECT_EQ(ShellServices::languageCode(), "zh");

    // The password confirmation's messages in each language.
    const struct {
        AppLocale locale;
        const char* required;
        const char* mismatch;
    } confirmations[] = {
        {AppLocale::vi, "Xác nhận mật khẩu là bắt buộc", "Mật khẩu không trùng khớp"},
        {AppLocale::en, "Password confirmation is required", "The passwords do not match"},
        {AppLocale::zhCn, "确认密码为必填项", "两次输入的密码不一致"},
    };
    for (const auto& c : confirmations) {
        locale.setLocale(c.locale);
        EXPECT_EQ(ZValidator::validateConfirmPassword("Secret1!", QString()), QString::fromUtf8(c.required));
        EXPECT_EQ(ZValidator::validateConfirmPassword("Secret1!", QString("secret1!")), QString::fromUtf8(c.mismatch));
    }

    locale.setLocale(before);
    Clock::setInstance(nullptr);
}

} // namespace
} // namespace zarvi
