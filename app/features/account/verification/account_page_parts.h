#pragma once
// Pieces shared by the account pages and dialogs (sign-up, code page,
// forgotten, reset and changed password, profile): text holders bound to
// form fields, the input filters of the account fields, the password rules
// and hint rows, the text link, the signed-out page frame, and the
// navigation and connectivity steps of the account flows.
#include "common/widgets/z_button_base.h"
#include "common/widgets/z_text_form_field.h"
#include "core/observable.h"
#include "utils/theme/z_app_theme.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QToolButton;

namespace zarvi {

class ServiceContainer;
class ZResponsiveWidget;

// A form field's text as the state holder keeps it.
using TextHolder = Observable<QString>;

namespace account_ui {

// A label in `style`, word-wrapped.
QLabel* label(const QString& text, const ZTextStyle& style, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// The same on one line (the text parts of a row of text and link).
QLabel* inlineLabel(const QString& text, const ZTextStyle& style);

// Two-way: the field shows the holder's text now and after each change of
// it; every edit of the field is written to the holder.
void bindText(ZTextFormField* field, TextHolder& holder);
void bindText(class QLineEdit* edit, TextHolder& holder);

// The input filters of the account fields.
// Letters of any script and blanks only, at most 64 characters.
ZTextFormField::Formatter nameFormatter();
// Only 0-9, "+", "-", "(" and ")"; white space removed.
ZTextFormField::Formatter phoneFormatter();
// Vietnamese diacritics removed.
ZTextFormField::Formatter accentFormatter();
// Lower-cased.
ZTextFormField::Formatter lowerCaseFormatter();
// White space removed.
ZTextFormField::Formatter noWhitespaceFormatter();
// Only printable ASCII without the blank (0x21 to 0x7E).
ZTextFormField::Formatter printableAsciiFormatter();

// The eye button at the end of a password field: flips `hidden`, and the
// field shows dots while it is set.
void addVisibilityToggle(ZTextFormField* field, Observable<bool>& hidden);

// The column of the signed-out form pages: on top the round featured icon
// (`iconPath`) or, with `logo`, the application logo at 48 x 48; below it the
// frosted card holding `card`; optionally the version line. At most
// `maxWidth` wide, centred.
// On desktop and tablet widths the column is `maxWidth` wide; on mobile
// widths it takes what there is.
QWidget* headerAndCard(QWidget* card, int maxWidth, const QString& iconPath, bool logo = false,
                       bool versionLine = false, int gapBelowHeader = 24, bool mobile = false);

} // namespace account_ui

// The key of a form: the fields built for it attach themselves, and
// validate() runs every attached field's validator (all of them, so each
// shows its message) and tells whether all passed.
class FormKey {
public:
    void attach(ZTextFormField* field);
    bool validate();
    int fieldCount() const;

private:
    QList<QPointer<ZTextFormField>> m_fields;
};

// The live hints of the password fields.
struct PasswordRules {
    // The 30 characters the password validator asks one of.
    static bool hasSpecialCharacter(const QString& text);
    // The 19 characters of the reset page's hint: !@#$%^&*(),.?":{}|<>
    static bool hasResetHintSpecialCharacter(const QString& text);
    static bool hasUppercase(const QString& text);
    static bool hasNumber(const QString& text);
};

// One hint row: a 16 x 16 ticked or unticked circle, 8 of space and the text
// in white at 14; follows its flag.
class RegisterLabelValidate : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kChecked = ":/zarvi/icons/circle-checked-icon.svg";
    static constexpr const char* kUnchecked = ":/zarvi/icons/circle-check-icon.svg";
    RegisterLabelValidate(const QString& text, const Observable<bool>& flag, QWidget* parent = nullptr);
    bool isChecked() const { return m_checked; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
    bool m_checked = false;
};

// A text link (optionally with an icon before it); without an action it is
// drawn faded and takes no clicks.
class ZTextLink : public ZButtonBase {
    Q_OBJECT
public:
    ZTextLink(const QString& text, Action action, const ZTextStyle& style, QWidget* parent = nullptr);
    void setIcon(const QString& path, int size = 20);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZTextStyle m_style;
    QString m_icon;
    int m_iconSize = 20;
};

// The frame of the signed-out account pages: the sign-in background with
// its language menu on desktop and tablet widths, the dark gradient page
// with the pattern on mobile widths. The content is built by `build` for
// the frame shown, and built again when the language changes; the state
// lives in the page's controller, so nothing typed is lost.
class AuthPageTemplate : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(bool mobile)>;
    explicit AuthPageTemplate(Builder build, QWidget* parent = nullptr);
    ZResponsiveWidget* responsive() const { return m_responsive; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    Builder m_build;
    QPointer<QWidget> m_responsiveWidget;
    ZResponsiveWidget* m_responsive = nullptr;
};

// The dark background of the mobile account pages.
class AuthMobileBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuthMobileBackground(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace account_flow {

// The reply's "success" is a truth value and true.
bool isSuccess(const QJsonObject& body);

// Whether a connection exists, as the connectivity monitor registered in
// `container` says; true when none is registered there (the request itself
// then tells).
QCoro::Task<bool> isConnected(ServiceContainer& container);

// The route now being built (its arguments) and the route it is opened
// from; empty outside a page build.
QVariantMap buildingArguments();
QString buildingFromRoute();
// A text argument of a route ("" when absent or not a text).
QString argumentText(const QVariantMap& arguments, const QString& name);

// Navigation of the account pages: replace the current page, or the whole
// stack. Values travel as route arguments, never inside a route's name.
void replacePage(const QString& route, const QVariant& arguments = {});
void replaceAll(const QString& route, const QVariant& arguments = {});

} // namespace account_flow

} // namespace zarvi
