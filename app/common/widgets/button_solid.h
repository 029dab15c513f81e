#pragma once
#include "common/widgets/z_button_base.h"
#include "utils/constants/enums.h"
#include "utils/theme/z_layout_metrics.h"

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QMargins>
#include <optional>

namespace zarvi {

// The dark filled button, 36 high, with an optional picture before its
// label. It looks the same with or without an action.
class ButtonSolid : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr int kHeight = ZLayoutMetrics::compactButtonHeight;
    static constexpr int kPicture = 20;

    explicit ButtonSolid(const QString& text = {}, Action action = {}, QWidget* parent = nullptr);

    void setPicture(const QString& path, IconPosition position = IconPosition::left);
    void setBackgroundColor(const QColor& color);
    void setPictureColor(const QColor& color);
    void setTextColor(const QColor& color);
    void setInnerSpacing(std::optional<QMargins> spacing);
    QColor backgroundColor() const { return m_background; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMargins padding() const;
    QString m_picture;
    IconPosition m_position = IconPosition::left;
    QColor m_background;
    QColor m_pictureColor;
    QColor m_textColor;
    std::optional<QMargins> m_spacing;
    // The label as shown (elided to its room), laid out while the text, the
    // room and the font stay the same: a list repaints its buttons with it.
    struct Label {
        QString text;
        int room = -1;
        QFont font;
        QString shown;
        bool plain = false; // one line that static text lays out as text drawing does
        QStaticText laidOut;
    };
    Label m_label;
};

// The square picture button, 40 x 36, with an optional tool tip.
class ButtonSolidIcon : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = ZLayoutMetrics::compactButtonHeight;
    static constexpr int kPicture = 20;

    explicit ButtonSolidIcon(const QString& picture = {}, Action action = {}, QWidget* parent = nullptr);
    void setPicture(const QString& path);
    void setBackgroundColor(const QColor& color);
    void setPictureColor(const QColor& color);
    // An empty text shows no tool tip.
    void setTooltipText(const QString& text) { setToolTip(text); }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_picture;
    QColor m_background;
    QColor m_pictureColor;
};

} // namespace zarvi
