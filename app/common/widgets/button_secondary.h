#pragma once
#include "common/widgets/z_sized_button.h"
#include "utils/constants/enums.h"
#include "utils/theme/z_layout_metrics.h"

#include <optional>

namespace zarvi {

// The white secondary action: red outline and text (`secondary`) or plain
// with dark text (`solid`). Without an action it turns grey.
class ButtonSecondary : public ZSizedButton {
    Q_OBJECT
public:
    explicit ButtonSecondary(const QString& text = {}, Action action = {},
                             ButtonVariant variant = ButtonVariant::secondary, QWidget* parent = nullptr);

    // A vector picture shown 16 x 16 before the text.
    void setPicture(const QString& path);
    void setVariant(ButtonVariant variant);
    ButtonVariant variant() const { return m_variant; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_picture;
    ButtonVariant m_variant;
};

// The grey full-width action, 44 high.
class ButtonGray : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr int kHeight = ZLayoutMetrics::controlHeight;
    explicit ButtonGray(const QString& text = {}, Action action = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarvi
