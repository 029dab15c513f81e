#pragma once
#include "core/observable.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace zarvi {

// One box of a six-digit code: one centred digit in the large display
// style in the accent red, hint "0" in grey while empty, on a white box
// that shows a 1-pixel accent outline (radius 8) while its input has the
// focus. Input: at most one character (a paste keeps its first character;
// typing into a full box is refused), then digits only.
class OtpTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 80;
    using Changed = std::function<void(const QString& text)>;
    using Submitted = std::function<void()>;

    OtpTextField(Observable<QString>& holder, Changed onChanged, Submitted onSubmitted, bool autofocus = false,
                 QWidget* parent = nullptr);

    QLineEdit* input() const { return m_input; }
    bool autofocus() const { return m_autofocus; }
    QSize sizeHint() const override { return {kSize, kSize}; }
    QSize minimumSizeHint() const override { return {40, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_input;
    Changed m_onChanged;
    Submitted m_onSubmitted;
    bool m_autofocus;
    bool m_focused = false;
    bool m_shown = false;
};

} // namespace zarvi
