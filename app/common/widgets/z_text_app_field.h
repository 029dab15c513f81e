#pragma once
#include "core/observable.h"
#include "utils/theme/z_app_theme.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace zarvi {

// The configuration of a ZTextAppField.
struct ZTextAppFieldOptions {
    QString hint{};
    // 1: one line; above 1: that many lines, text from the top; absent:
    // no line limit (grows with its text), placed like a one-line field.
    std::optional<int> maxLines{};
    std::optional<int> maxLength{};
    std::optional<QMargins> contentPadding{};
    std::optional<ZTextStyle> textStyle{};
    std::optional<QColor> fillColor{};
    QString prefixPicture{};
};

// The plain input of search boxes, prompts and dialogs: one or several
// lines, an optional picture in front and element at the end, a length
// limit without counter, Ctrl+A / Meta+A to select all, and the
// application-wide count of focused inputs.
class ZTextAppField : public QWidget {
    Q_OBJECT
public:
    using Options = ZTextAppFieldOptions;

    static constexpr int kSingleLineHeight = 48;
    static constexpr int kPrefixSize = 20;

    explicit ZTextAppField(Options options = {}, QWidget* parent = nullptr);
    ~ZTextAppField() override;

    QString text() const;
    void setText(const QString& text);
    void setOnChanged(std::function<void(const QString&)> action);
    // Shown at the end of the field; the field takes ownership.
    void setSuffix(QWidget* suffix);

    bool isMultiLine() const { return m_plain != nullptr; }
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_plain; }
    QWidget* editor() const;
    // The selected text of the editor.
    QString selectedText() const;
    // The space between the border and the text.
    QMargins contentPadding() const;
    const Options& options() const { return m_options; }

    // How many inputs of this kind hold the keyboard focus; never below 0.
    static int focusedCount();
    static const Observable<int>& focusedCountValue();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();
    void onFocus(bool in);
    void selectAll();
    int wantedHeight() const;
    qreal lineHeight() const;

    Options m_options;
    ZTextStyle m_style;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QPointer<QWidget> m_suffix;
    std::function<void(const QString&)> m_onChanged;
    bool m_holdsFocus = false;
    bool m_trimming = false;
};

} // namespace zarvi
