#pragma once
#include <QColor>
#include <QMargins>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace zarvi {

// The look of a ZRoundedContainer.
struct ZRoundedContainerStyle {
    qreal radius = 8;
    std::optional<int> width{};
    std::optional<int> height{};
    bool showBorder = false;
    QColor borderColor{};
    std::optional<qreal> borderWidth{};
    QMargins padding{};
    QColor background{};
};

// A box of a given size and padding, filled, with rounded corners that also
// clip its child, and an optional border (1 wide unless told). No shadow.
class ZRoundedContainer : public QWidget {
    Q_OBJECT
public:
    using Style = ZRoundedContainerStyle;

    explicit ZRoundedContainer(QWidget* child = nullptr, Style style = {}, QWidget* parent = nullptr);
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    void setStyle(Style style);
    const Style& style() const { return m_style; }
    // The border drawn: 0 when none.
    qreal effectiveBorderWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStyle();
    void clipChild();
    Style m_style;
    QWidget* m_child = nullptr;
    QVBoxLayout* m_layout;
};

// The editor's bottom panel: full width, 400 high, radius 8, dark, padded
// 12 by 8, around a child that updates itself.
class ZCircularContainer : public ZRoundedContainer {
    Q_OBJECT
public:
    explicit ZCircularContainer(QWidget* child = nullptr, QWidget* parent = nullptr);
};

} // namespace zarvi
