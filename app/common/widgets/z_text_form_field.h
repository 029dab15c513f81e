#pragma once
#include "utils/theme/z_app_theme.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace zarvi {

// The field of the sign-in and account forms: a white outlined input with a
// floating label drawn as a chip. While the field is in use (focused or not
// empty) the chip turns red with white text over 200 ms; while it is not,
// the label is grey and followed by a red required mark " *".
class ZTextFormField : public QWidget {
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString&)>;
    // Takes the text before and after an edit, returns the text to keep.
    using Formatter = std::function<QString(const QString& before, const QString& after)>;
    enum class AutoValidateMode { disabled, always, onUserInteraction };
    enum class InputAction { none, next, done };

    static constexpr int kAnimationMs = 200;
    static constexpr int kBoxHeight = 48;
    // Room above the box for the floating chip.
    static constexpr int kLabelRoom = 10;

    explicit ZTextFormField(QWidget* parent = nullptr);

    // The text controller.
    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);

    void setHint(const QString& hint);
    void setLabel(const QString& label);
    void setValidator(Validator validator);
    void setObscured(bool obscured);
    bool isObscured() const;
    // Shown at the end of the field; the field takes ownership.
    void setSuffix(QWidget* suffix);
    void setFormatters(QList<Formatter> formatters);
    void setKeyboardType(Qt::InputMethodHints hints);
    void setAutoValidateMode(AutoValidateMode mode);
    void setOnSubmitted(std::function<void(const QString&)> action);
    void setInputAction(InputAction action);

    // Runs the validator and shows its message under the field; true when
    // the text is valid (or there is no validator).
    bool validate();
    QString errorText() const { return m_error; }

    // Focused or holding text.
    bool isFieldActive() const;
    bool showsRequiredMark() const { return m_requiredMark && !isFieldActive(); }
    // An optional field's label goes without the red " *" (shown by default).
    void setRequiredMark(bool shown);
    // The animated label look.
    qreal labelProgress() const;
    qreal labelSpace() const;
    QColor labelBackground() const;
    QColor labelTextColor() const;
    QVariantAnimation* labelAnimation() { return &m_animation; }

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onEdited(const QString& text);
    void syncAnimation();
    void layoutChildren();
    void setError(const QString& error);
    QRectF boxRect() const;

    QLineEdit* m_edit;
    QLabel* m_errorLabel;
    QPointer<QWidget> m_suffix;
    QString m_label;
    QString m_hint;
    QString m_error;
    Validator m_validator;
    QList<Formatter> m_formatters;
    AutoValidateMode m_autoValidate = AutoValidateMode::disabled;
    InputAction m_inputAction = InputAction::none;
    std::function<void(const QString&)> m_onSubmitted;
    QVariantAnimation m_animation;
    QString m_previousText;
    bool m_interacted = false;
    bool m_shownOnce = false;
    bool m_wasActive = false;
    bool m_requiredMark = true;
};

} // namespace zarvi
