// The six-digit code boxes and the resend cool-down, on a form of their own
// (no service involved).
#include "common/widgets/button_primary.h"
#include "core/clock.h"
#include "features/account/verification/account_page_parts.h"
#include "features/account/verification/otp_code.h"
#include "features/account/verification/otp_code_form.h"
#include "features/account/verification/otp_text_field.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

// Types and pastes into the six code boxes of a shown window, presses Enter, the verify button and
// the resend link, and steps the cool-down on a fake clock. The form and the test share one
// OtpCodeState, so what the boxes show can be compared with the code and the flags kept there. The
// form's callbacks only count, which shows when an action was let through. The tests at the end
// need no window: they call the account fields' input filters and the password hints directly.
class CodeBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before anything else, so that the cool-down timers of the tests run on this
        // clock and not in real time.
        Clock::setInstance(&clock);
        ZAppTheme::apply(*qApp);
        // The locale is program-wide; setting it here keeps a test from starting in the language
        // an earlier one left behind.
        LocaleSettings::instance().setLocale(AppLocale::en);
        window.resize(700, 600);
        auto* layout = new QVBoxLayout(&window);
        OtpCodeForm::Options options;
        options.address = QStringLiteral("ann@example.com");
        options.onVerify = [this] { ++verifies; };
        options.onResend = [this] { ++resends; };
        options.cooldownText = [](int seconds) { return QStringLiteral("Resend in %1s").arg(seconds); };
        options.exitText = QStringLiteral("Back");
        form = new OtpCodeForm(state, options);
        // The layout sits on the window, so adding the form makes the window its parent, which
        // also deletes it.
        layout->addWidget(form);
        window.show();
        // QApplication::focusWidget() answers for the active window only, and the focus checks
        // depend on it.
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
    // The clock is a member of the fixture and is destroyed after this call; the program-wide
    // pointer must not outlast it.
    void TearDown() override { Clock::setInstance(nullptr); }

    QLineEdit* input(int i) const { return form->box(i)->input(); }
    // Puts the focus on the box itself, then types. Events are handled before it returns, so a
    // focus move caused by the digit is complete.
    void key(int box, const QString& text)
    {
        input(box)->setFocus();
        QTest::keyClicks(input(box), text);
        QApplication::processEvents();
    }
    // One character for each box, with "_" for an empty one: "4_____" is a 4 in the first box and
    // nothing else.
    QString boxes() const
    {
        QString all;
        for (int i = 0; i < 6; ++i)
            all += input(i)->text().isEmpty() ? QStringLiteral("_") : input(i)->text();
        return all;
    }

    // Members are destroyed in reverse order: the window with the form goes first, then the state
    // the form was given, and the clock last. Keep the order.
    FakeClock clock;
    OtpCodeState state;
    QWidget window;
    OtpCodeForm* form = nullptr;
    int verifies = 0;
    int resends = 0;
};

TEST_F(CodeBoxTest, TypingFillsTheBoxesInOrderAndMovesTheFocusOn)
{
    for (int i = 0; i < 6; ++i) {
        // Read before key(), which sets the focus itself and would hide a move that did not
        // happen. The first box is left out, as no digit has been typed yet.
        QLineEdit* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (i > 0) {
            EXPECT_EQ(focused, input(i)) << "box " << i + 1 << " should have the focus";
        }
        key(i, QString::number(i + 1));
    }
    EXPECT_EQ(boxes(), QStringLiteral("123456"));
    EXPECT_EQ(state.otpCode(), QStringLiteral("123456"));
    // Box 6 keeps the focus.
    EXPECT_EQ(QApplication::focusWidget(), input(5));
    EXPECT_FALSE(state.disableOtpButton.value());
    EXPECT_TRUE(form->verifyButton()->isActive());
    // A complete code is never sent by itself.
    EXPECT_EQ(verifies, 0);
}

TEST_F(CodeBoxTest, OnlyOneDigitPerBox)
{
    struct Case {
        const char* name;
        QString typed;
        QString kept;
        bool focusMoves;
    } cases[] = {
        {"a letter is dropped", QStringLiteral("a"), QString(), false},
        {"punctuation is dropped", QStringLiteral("-"), QString(), false},
        {"a digit stays", QStringLiteral("7"), QStringLiteral("7"), true},
        {"a second digit into a full box is refused", QStringLiteral("78"), QStringLiteral("7"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A digit left by the row before must not count for this one; clearing the state empties
        // the boxes too.
        state.clear();
        input(0)->setFocus();
        QApplication::processEvents();
        for (QChar ch : c.typed) {
            // Each keystroke goes to box 1 (as a user who clicks back into it).
            input(0)->setFocus();
            // Moves the cursor behind the text and drops any selection. With the 7 selected, the 8
            // would replace it instead of meeting a full box.
            input(0)->end(false);
            QTest::keyClick(input(0), ch.toLatin1());
        }
        QApplication::processEvents();
        EXPECT_EQ(input(0)->text(), c.kept);
        // At most one of six digits is there, so the code is incomplete in every row.
        EXPECT_TRUE(state.disableOtpButton.value());
        EXPECT_FALSE(form->verifyButton()->isActive());
    }
}

TEST_F(CodeBoxTest, PastingAWholeCodeKeepsOnlyItsFirstDigit)
{
    QApplication::clipboard()->setText(QStringLiteral("482913"));
    input(0)->setFocus();
    input(0)->paste();
    QApplication::processEvents();
    // The paste is one edit of the first box: the 4 stays, the other five digits are not spread
    // over the boxes, and the focus moves on as after a typed digit.
    EXPECT_EQ(boxes(), QStringLiteral("4_____"));
    EXPECT_EQ(QApplication::focusWidget(), input(1));
    EXPECT_TRUE(state.disableOtpButton.value());

    // A paste that starts with a letter leaves the box empty.
    state.clear();
    QApplication::clipboard()->setText(QStringLiteral("x82913"));
    input(0)->setFocus();
    input(0)->paste();
    QApplication::processEvents();
    // The 8 behind the x is not picked up either; the first pasted character alone decides.
    EXPECT_EQ(boxes(), QStringLiteral("______"));
}

TEST_F(CodeBoxTest, EnterVerifiesOnlyWithSixDigits)
{
    for (int i = 0; i < 5; ++i)
        key(i, QString::number(i));
    for (int i = 0; i < 5; ++i) {
        input(i)->setFocus();
        QTest::keyClick(input(i), Qt::Key_Return);
    }
    form->verifyButton()->click();
    EXPECT_EQ(verifies, 0) << "five digits: Enter and the button do nothing";

    key(5, QStringLiteral("5"));
    // The first, a middle and the last box. Key_Enter is the keypad's key, while the presses above
    // used Key_Return, so both are covered.
    for (int box : {0, 3, 5}) {
        input(box)->setFocus();
        QTest::keyClick(input(box), Qt::Key_Enter);
    }
    EXPECT_EQ(verifies, 3) << "six digits: Enter in any box verifies";
    form->verifyButton()->click();
    EXPECT_EQ(verifies, 4);

    // Deleting a digit takes the action away again; the focus stays.
    input(2)->setFocus();
    // Puts the cursor behind the digit, where Backspace can delete it.
    input(2)->end(false);
    QTest::keyClick(input(2), Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), input(2));
    EXPECT_TRUE(state.disableOtpButton.value());
    QTest::keyClick(input(2), Qt::Key_Return);
    form->verifyButton()->click();
    EXPECT_EQ(verifies, 4);
}

TEST_F(CodeBoxTest, ResendCooldownCountsDownAndUnlocksAt61Seconds)
{
    ZTextLink* link = form->resendLink();
    EXPECT_EQ(link->text(), t().verifyEmail().clickResend());
    link->click();
    EXPECT_EQ(resends, 1);

    state.startResendCooldown();
    QApplication::processEvents();
    EXPECT_EQ(link->text(), QStringLiteral("Resend in 60s"));
    link->click();
    EXPECT_EQ(resends, 1) << "no action during the cool-down";

    // The times count from the start of the cool-down. The countdown loses one each second and
    // reaches 0 at 60,000 ms, but the lock is lifted only by the following tick at 61,000 ms, so
    // the link reads "Resend in 0s" for one second.
    struct Step {
        qint64 atMs;
        bool cooling;
        int countdown;
    } steps[] = {{1000, true, 59}, {30000, true, 30}, {59999, true, 1},
                 {60000, true, 0}, {60999, true, 0},  {61000, false, 0}};
    qint64 now = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMs);
        // The clock takes a difference, not a time: from 1,000 to 30,000 ms it moves by 29,000.
        clock.advance(s.atMs - now);
        now = s.atMs;
        EXPECT_EQ(state.isResendCoolingDown.value(), s.cooling);
        EXPECT_EQ(state.resendCountdown.value(), s.countdown);
        if (s.cooling) {
            EXPECT_EQ(link->text(), QStringLiteral("Resend in %1s").arg(s.countdown));
        }
    }
    EXPECT_EQ(link->text(), t().verifyEmail().clickResend());
    EXPECT_FALSE(state.hasCooldownTimer());
    link->click();
    EXPECT_EQ(resends, 2);

    // A new cool-down replaces a running one: one timer, from 60 again.
    state.startResendCooldown();
    clock.advance(10000);
    state.startResendCooldown();
    EXPECT_EQ(state.resendCountdown.value(), 60);
    // A first timer left running would make this 2.
    EXPECT_EQ(clock.pendingTimers(), 1);
}

} // namespace

namespace {

// The input filters of the account fields, as a field applies them to an
// edit (the text before and after).
TEST(AccountInputFilters, KeepOnlyWhatTheFieldAccepts)
{
    const QString name64 = QString(64, QLatin1Char('a'));
    // A filter gets the text before and after an edit and returns the text to keep. The earlier
    // text matters when an edit is refused as a whole: the 65-character name gives back the 64
    // letters it had.
    struct Case {
        const char* name;
        ZTextFormField::Formatter filter;
        QString before;
        QString after;
        QString kept;
    } cases[] = {
        {"name: digits and punctuation dropped", account_ui::nameFormatter(), QString(), QStringLiteral("Ann3 O'Neil!"),
         QStringLiteral("Ann ONeil")},
        {"name: letters of any script", account_ui::nameFormatter(), QString(), QStringLiteral("Nguyễn Văn 李"),
         QStringLiteral("Nguyễn Văn 李")},
        {"name: a 65th character is refused", account_ui::nameFormatter(), name64, name64 + QLatin1Char('b'), name64},
        {"phone: blanks and letters dropped", account_ui::phoneFormatter(), QString(),
         QStringLiteral(" +84 (91) 2-3x4 "), QStringLiteral("+84(91)2-34")},
        {"password: accents removed", account_ui::accentFormatter(), QString(), QStringLiteral("Mật khẩu"),
         QStringLiteral("Mat khau")},
        {"password: blanks removed", account_ui::noWhitespaceFormatter(), QString(), QStringLiteral("a b\tc"),
         QStringLiteral("abc")},
        {"password: printable ASCII only", account_ui::printableAsciiFormatter(), QString(), QStringLiteral("A b~é"),
         QStringLiteral("Ab~")},
        {"e-mail: lower-cased", account_ui::lowerCaseFormatter(), QString(), QStringLiteral("Ann@Example.COM"),
         QStringLiteral("ann@example.com")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each filter runs alone here. The accent filter leaves the blank in "Mat khau", and the
        // ASCII filter drops the é instead of turning it into an e, so a field that wants both
        // effects needs several filters.
        EXPECT_EQ(c.filter(c.before, c.after), c.kept);
    }
}

TEST(AccountInputFilters, PasswordHints)
{
    // "A`" separates the two hints: the backtick counts as special for the general rule but not
    // for the reset page, whereas the double quote in the last row counts for both.
    struct Case {
        QString text;
        bool special, resetSpecial, upper, number;
    } cases[] = {
        {QStringLiteral("abc"), false, false, false, false},
        {QStringLiteral("Abc12!"), true, true, true, true},
        // The reset page's hint knows 19 characters, the validator 30.
        {QStringLiteral("abc-def_[x]"), true, false, false, false},
        {QStringLiteral("A`"), true, false, true, false},
        {QStringLiteral("x\"y"), true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PasswordRules::hasSpecialCharacter(c.text), c.special);
        EXPECT_EQ(PasswordRules::hasResetHintSpecialCharacter(c.text), c.resetSpecial);
        EXPECT_EQ(PasswordRules::hasUppercase(c.text), c.upper);
        EXPECT_EQ(PasswordRules::hasNumber(c.text), c.number);
    }
}

} // namespace
