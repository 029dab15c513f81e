#pragma once
// The round button of the strip's header that opens the output-history
// panel for the viewed image. Shown only while the viewed image has a
// result (a record or an edited-result address); its icon is red while the
// panel is open. The first button creates the panel's controller. The
// workspace and the panel's controller are those of the container the
// button is made for.
#include <QAbstractButton>

namespace zarvi {

class AddonDetailController;
class OutputHistoryPopupController;
class ServiceContainer;

class OutputHistoryButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 36;
    explicit OutputHistoryButton(ServiceContainer& container, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kSide, kSide}; }
    // Whether the viewed image has a result the panel can tell about.
    bool viewedImageHasResult() const;
    // Shows or hides the button (and the header place that holds it) for
    // the viewed image.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void toggle();
    AddonDetailController* workspace() const;
    OutputHistoryPopupController& popup() const;

    ServiceContainer& m_container;
    bool m_hovered = false;
};

} // namespace zarvi
