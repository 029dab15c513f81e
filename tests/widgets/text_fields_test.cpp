// The form field's animated label and the plain field's lines, length
// limit, select-all and focus count.
#include "common/widgets/z_text_app_field.h"
#include "common/widgets/z_text_form_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {
// A shown, active window to hold fields, so focus events happen.
class FieldWindow : public ::testing::Test {
protected:
    // Each test starts with a fresh window. It is built here but not shown, so a test can fill it
    // first and look at a field's state before it appears.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        // Built on the window, the layout belongs to it, and so does any widget added later. That
        // is why the tests create fields with a bare new and rarely delete them.
        layout = new QVBoxLayout(window.get());
        window->resize(400, 400);
    }
    void showWindow()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        // Focus events need an active window, so this waits for activation. The assertion leaves
        // only this helper, which must return void for it to compile.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
};

// Jumps to the end the animation is heading for, so no test waits in real time. For a 200 ms run
// that is time 200 when going forward and 0 when going backward.
void finish(QVariantAnimation* animation)
{
    animation->setCurrentTime(animation->direction() == QAbstractAnimation::Forward ? animation->duration() : 0);
}
} // namespace

using FormField = FieldWindow;

TEST_F(FormField, FocusTurnsTheLabelIntoARedChipAndBack)
{
    auto* field = new ZTextFormField;
    field->setLabel(QStringLiteral("Email"));
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    showWindow();
    // Focus is parked on the plain line edit first, so the label is checked at rest and the later
    // setFocus on the field is a real change.
    other->setFocus();
    QApplication::processEvents();

    EXPECT_TRUE(field->showsRequiredMark());
    EXPECT_EQ(field->labelBackground().alpha(), 0);
    EXPECT_EQ(field->labelTextColor(), QColor::fromRgba(0xFF404040));

    field->lineEdit()->setFocus();
    QApplication::processEvents();
    // The mark is gone as soon as focus arrives, while the animation is still running. The colours
    // are checked only after it has finished.
    EXPECT_FALSE(field->showsRequiredMark());
    QVariantAnimation* anim = field->labelAnimation();
    EXPECT_EQ(anim->duration(), 200);
    EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
    EXPECT_EQ(anim->direction(), QAbstractAnimation::Forward);
    finish(anim);
    EXPECT_EQ(field->labelBackground(), QColor::fromRgba(0xFFD92D20));
    EXPECT_EQ(field->labelTextColor(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(field->labelSpace(), 8.0);

    other->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(field->showsRequiredMark());
    // The same animation object runs back the other way, so finish() now jumps to 0 and the label
    // returns to its resting values.
    EXPECT_EQ(anim->direction(), QAbstractAnimation::Backward);
    finish(anim);
    EXPECT_EQ(field->labelBackground().alpha(), 0);
    EXPECT_DOUBLE_EQ(field->labelSpace(), 0.0);
}

TEST_F(FormField, ShownFilledTurnsRedWithoutFocus)
{
    auto* field = new ZTextFormField;
    field->setLabel(QStringLiteral("Name"));
    field->setText(QStringLiteral("An"));
    auto* other = new QLineEdit;
    layout->addWidget(other);
    layout->addWidget(field);
    // The window is not shown yet, so Qt remembers this widget and gives it the focus on
    // activation. The field itself must turn red without ever being focused.
    other->setFocus();
    // Setting the text before the window is shown must not start the animation; showing the filled
    // field does.
    EXPECT_EQ(field->labelAnimation()->state(), QAbstractAnimation::Stopped);
    showWindow();
    EXPECT_FALSE(field->lineEdit()->hasFocus());
    EXPECT_EQ(field->labelAnimation()->state(), QAbstractAnimation::Running);
    finish(field->labelAnimation());
    EXPECT_EQ(field->labelBackground(), QColor::fromRgba(0xFFD92D20));
    EXPECT_FALSE(field->showsRequiredMark());
}

TEST_F(FormField, ValidatorMessageShowsUnderTheField)
{
    auto* field = new ZTextFormField;
    // An empty optional means the text is valid; a string is the message to show. Here any text
    // with an @ passes.
    field->setValidator([](const QString& t) -> std::optional<QString> {
        if (t.contains(QLatin1Char('@')))
            return std::nullopt;
        return QStringLiteral("Invalid email");
    });
    field->setAutoValidateMode(ZTextFormField::AutoValidateMode::onUserInteraction);
    layout->addWidget(field);
    showWindow();
    // Measured after showing, when the layout has given the field its real height, to compare with
    // the height once the message appears.
    const int idle = field->height();
    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("ab"));
    EXPECT_EQ(field->errorText(), QStringLiteral("Invalid email"));
    // The layout reacts to the new message through posted events, so they must run before the
    // height is read.
    QApplication::processEvents();
    EXPECT_GT(field->height(), idle);
    // The text is now "ab@c", so the message must clear through typing alone, before validate() is
    // called.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("@c"));
    EXPECT_TRUE(field->errorText().isEmpty());
    EXPECT_TRUE(field->validate());
}

using AppField = FieldWindow;

TEST_F(AppField, SeveralLinesStartAtTheTopWithTwelveAround)
{
    auto* field = new ZTextAppField({.maxLines = 5});
    layout->addWidget(field);
    showWindow();
    EXPECT_TRUE(field->isMultiLine());
    EXPECT_EQ(field->contentPadding(), QMargins(12, 12, 12, 12));
    EXPECT_EQ(field->editor()->geometry().top(), 12);
    EXPECT_EQ(field->editor()->geometry().left(), 12);
    // One line and unlimited lines are placed like a one-line field.
    auto* single = new ZTextAppField({.maxLines = 1});
    auto* unlimited = new ZTextAppField(ZTextAppFieldOptions{});
    layout->addWidget(single);
    layout->addWidget(unlimited);
    QApplication::processEvents();
    EXPECT_FALSE(single->isMultiLine());
    EXPECT_EQ(single->contentPadding(), QMargins(16, 4, 16, 0));
    EXPECT_EQ(unlimited->contentPadding(), QMargins(16, 4, 16, 0));
    EXPECT_GT(single->editor()->geometry().top(), 4);
    // The allowed range is centred two pixels below the one-line editor. If that one starts at 14,
    // any top from 12 to 20 passes.
    EXPECT_NEAR(unlimited->editor()->geometry().top(), single->editor()->geometry().top() + 2, 4);
    // An unlimited field grows with its text.
    const int before = unlimited->height();
    unlimited->setText(QStringLiteral("one\ntwo\nthree\nfour"));
    QApplication::processEvents();
    EXPECT_GT(unlimited->height(), before);
}

TEST_F(AppField, LengthLimitStopsInputWithoutCounter)
{
    // Covers one line, several lines and no line limit. The trace shows -1 for the unlimited case.
    for (std::optional<int> lines : {std::optional<int>(1), std::optional<int>(3), std::optional<int>()}) {
        SCOPED_TRACE(lines ? *lines : -1);
        auto* field = new ZTextAppField({.maxLines = lines, .maxLength = 50});
        layout->addWidget(field);
        showWindow();
        field->editor()->setFocus();
        // One key more than the limit of 50, so the last x must be dropped.
        QTest::keyClicks(field->editor(), QString(51, QLatin1Char('x')));
        EXPECT_EQ(field->text().size(), 50);
        delete field;
    }
}

TEST_F(AppField, SelectAllStaysInsideTheField)
{
    int screenSelectAll = 0;
    // A shortcut covers its whole window by default, so Ctrl+A in a field would raise the counter
    // unless the field takes the key first.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++screenSelectAll; });
    for (std::optional<int> lines : {std::optional<int>(1), std::optional<int>(4)}) {
        auto* field = new ZTextAppField({.maxLines = lines});
        field->setText(QStringLiteral("hello world"));
        layout->addWidget(field);
        showWindow();
        field->editor()->setFocus();
        for (auto modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
            // Clears the selection left by the previous modifier where there is a line edit, so
            // the next key press has to select the text again.
            if (field->lineEdit())
                field->lineEdit()->deselect();
            QTest::keyClick(field->editor(), Qt::Key_A, modifier);
            EXPECT_EQ(field->selectedText(), QStringLiteral("hello world"));
        }
        delete field;
    }
    EXPECT_EQ(screenSelectAll, 0);
    // Outside a field the screen's shortcut still works.
    auto* plain = new QWidget;
    // A plain QWidget takes no focus by default, so setFocus below would do nothing without this
    // policy.
    plain->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(plain);
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(screenSelectAll, 1);
}

TEST_F(AppField, FocusCountFollowsFocusAndNeverGoesNegative)
{
    const int start = ZTextAppField::focusedCount();
    // The count is static and shared by all fields, so one left over from an earlier test would
    // shift the numbers below. The test stops here if it is not 0.
    ASSERT_EQ(start, 0);
    auto* a = new ZTextAppField({.maxLines = 1});
    auto* b = new ZTextAppField({.maxLines = 3});
    auto* other = new QLineEdit;
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(other);
    showWindow();
    a->editor()->setFocus();
    EXPECT_EQ(ZTextAppField::focusedCount(), 1);
    // One field loses the focus and another gains it, so the count must end at 1 again, not 2.
    b->editor()->setFocus();
    EXPECT_EQ(ZTextAppField::focusedCount(), 1);
    other->setFocus();
    EXPECT_EQ(ZTextAppField::focusedCount(), 0);

    // A dialog closing while its field holds the focus.
    auto* dialog = new QWidget(window.get());
    // The field is a child of the dialog, so deleting the dialog destroys the field while it still
    // has the focus. The count must drop then too.
    auto* inDialog = new ZTextAppField({.maxLines = 1}, dialog);
    dialog->show();
    inDialog->editor()->setFocus();
    EXPECT_EQ(ZTextAppField::focusedCount(), 1);
    delete dialog;
    EXPECT_EQ(ZTextAppField::focusedCount(), 0);

    // Focus leaving again and fields going away never push it below 0.
    a->editor()->setFocus();
    // The focus leaves before the field is deleted. That already takes the count to 0, so the
    // deletion must not subtract a second time.
    other->setFocus();
    delete a;
    delete b;
    EXPECT_EQ(ZTextAppField::focusedCount(), 0);
}
