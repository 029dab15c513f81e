#pragma once
// The round button of the strip's header that opens the output-history
// panel for the viewed image. Shown only while the viewed image has a
// result (a record or an edited-result address); its icon is red while the
// panel is open. The first button creates the panel's controller.
#include <QAbstractButton>

namespace zarvi {

class OutputHistoryButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 36;
    explicit OutputHistoryButton(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kSide, kSide}; }
    // Whether the viewed image has a result the panel can tell about.
    static bool viewedImageHasResult();
    // Shows or hides the button (and the header place that holds it) for
    // the viewed image.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void toggle();

    bool m_hovered = false;
};

} // namespace zarvi
