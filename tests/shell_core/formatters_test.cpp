#include "tests/shell_core/shell_hooks_fixture.h"
#include "utils/formatters/text_input_formatters.h"
#include "utils/formatters/z_formatter.h"

#include <gtest/gtest.h>

namespace zarvi {
namespace {

class TimeAgoTest : public test::ShellHooksFixture {};

TEST_F(TimeAgoTest, Boundaries)
{
    constexpr qint64 kMinute = 60, kHour = 3600, kDay = 86400;
    const struct {
        qint64 ageSeconds;
        const char* expected;
    } cases[] = {
        {0, "Edited 0 seconds ago"},        {59, "Edited 59 seconds ago"},
        {60, "Edited 1 mins ago"},          {59 * kMinute + 59, "Edited 59 mins ago"},
        {kHour, "Edited 1 hours ago"},      {23 * kHour + 59 * kMinute, "Edited 23 hours ago"},
        {kDay, "Edited 1 days ago"},        {6 * kDay + 23 * kHour, "Edited 6 days ago"},
        {7 * kDay, "Edited 1 weeks ago"},   {29 * kDay, "Edited 4 weeks ago"},
        {30 * kDay, "Edited 1 months ago"}, {364 * kDay, "Edited 12 months ago"},
        {365 * kDay, "Edited 1 years ago"}, {800 * kDay, "Edited 2 years ago"},
        {-5, "Edited -5 seconds ago"},      {-3 * kDay, "Edited -259200 seconds ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZFormatter::formatTimeAgo(clock.now().addSecs(-c.ageSeconds)), QString::fromLatin1(c.expected))
            << c.ageSeconds;
    EXPECT_EQ(ZFormatter::formatTimeAgo(std::nullopt), "Edited 0 seconds ago");
}

TEST_F(TimeAgoTest, UsesTheLocaleText)
{
    texts.insert("formatter.editedMinutesAgo", QString::fromUtf8("Đã chỉnh sửa {minutes} phút trước"));
    EXPECT_EQ(ZFormatter::formatTimeAgo(clock.now().addSecs(-125)), QString::fromUtf8("Đã chỉnh sửa 2 phút trước"));
}

TEST_F(TimeAgoTest, DateTimeLocalePattern)
{
    const QDateTime at(QDate(2024, 2, 5), QTime(19, 4), Qt::LocalTime);
    language = "vi";
    EXPECT_EQ(ZFormatter::formatDateTimeLocale(at), "05/02/2024 19:04");
    language = "en";
    EXPECT_EQ(ZFormatter::formatDateTimeLocale(at), "02/05/2024 19:04");
    language = "zh";
    EXPECT_EQ(ZFormatter::formatDateTimeLocale(at.toUTC()), "02/05/2024 19:04"); // shown in local time
}

TEST(AccentFormatterTest, EveryLetterOfTheTable)
{
    const struct {
        char16_t base;
        const char* letters;
    } table[] = {
        {u'a', "àáạảãâầấậẩẫăằắặẳẵ"},
        {u'A', "ÀÁẠẢÃÂẦẤẬẨẪĂẰẮẶẲẴ"},
        {u'e', "èéẹẻẽêềếệểễ"},
        {u'E', "ÈÉẸẺẼÊỀẾỆỂỄ"},
        {u'i', "ìíịỉĩ"},
        {u'I', "ÌÍỊỈĨ"},
        {u'o', "òóọỏõôồốộổỗơờớợởỡ"},
        {u'O', "ÒÓỌỎÕÔỒỐỘỔỖƠỜỚỢỞỠ"},
        {u'u', "ùúụủũưừứựửữ"},
        {u'U', "ÙÚỤỦŨƯỪỨỰỬỮ"},
        {u'y', "ỳýỵỷỹ"},
        {u'Y', "ỲÝỴỶỸ"},
        {u'd', "đ"},
        {u'D', "Đ"},
    };
    int count = 0;
    for (const auto& row : table) {
        for (QChar letter : QString::fromUtf8(row.letters)) {
            EXPECT_EQ(RemoveVietnameseAccentFormatter::baseLetter(letter), QChar(row.base))
                << QString(letter).toStdString();
            ++count;
        }
    }
    EXPECT_EQ(count, 134);
}

TEST(AccentFormatterTest, EditValues)
{
    const RemoveVietnameseAccentFormatter formatter;
    const TextEditValue typed{QString::fromUtf8("Nguyễn Đức Anh"), 14, 14, 10, 14};
    const TextEditValue result = formatter.formatEditUpdate({}, typed);
    EXPECT_EQ(result.text, "Nguyen Duc Anh");
    EXPECT_EQ(result.selectionStart, 14);
    EXPECT_EQ(result.selectionEnd, 14);
    EXPECT_FALSE(result.hasComposing());

    // Nothing to replace: the value comes back as it was, composing included.
    const TextEditValue plain{QStringLiteral("user@example.com"), 3, 5, 0, 4};
    EXPECT_EQ(formatter.formatEditUpdate({}, plain), plain);
    // Combining marks are not part of the table.
    const QString decomposed = QString::fromUtf8("e\u0301");
    EXPECT_EQ(formatter.formatEditUpdate({}, {decomposed, 2, 2}).text, decomposed);
}

TEST(LowerCaseFormatterTest, KeepsTheCaret)
{
    const LowerCaseTextInputFormatter formatter;
    const TextEditValue result = formatter.formatEditUpdate({}, {QStringLiteral("User@Example.COM"), 4, 4, 0, 4});
    EXPECT_EQ(result.text, "user@example.com");
    EXPECT_EQ(result.selectionStart, 4);
    EXPECT_EQ(result.selectionEnd, 4);
    EXPECT_FALSE(result.hasComposing());
    EXPECT_EQ(formatter.formatEditUpdate({}, {QString::fromUtf8("ĐỨC"), 3, 3}).text, QString::fromUtf8("đức"));
}

} // namespace
} // namespace zarvi
