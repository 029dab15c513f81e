#pragma once
// A painted button of a set height (the control height unless told) that
// fills the width it is given, or keeps a fixed one.
#include "common/widgets/z_button_base.h"
#include "utils/theme/z_layout_metrics.h"

#include <optional>

namespace zarvi {

class ZSizedButton : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = ZLayoutMetrics::controlHeight;

    explicit ZSizedButton(QWidget* parent = nullptr);

    // A fixed width; without one the button fills the available width.
    void setFixedButtonWidth(std::optional<int> width);
    void setButtonHeight(int height);

    QSize minimumSizeHint() const override;

protected:
    // The size hint of a button whose content wants `contentWidth`.
    QSize sizeFor(int contentWidth) const { return {m_width.value_or(contentWidth), m_height}; }

private:
    void updateGeometryPolicy();
    std::optional<int> m_width;
    int m_height = kDefaultHeight;
};

} // namespace zarvi
