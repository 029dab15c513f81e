#pragma once
// Opens, fills, places and closes the floating panel that tells how the
// result on the workspace canvas was produced. One permanent service,
// created by the first output-history button. The panel is a full-window
// layer on the button's window, above the navigator (not a route); a press
// outside the panel closes it. It is placed again when the window is
// resized and follows the workspace's viewed image: another image with a
// result shows that image's record, one without closes the panel. The
// workspace it follows is the one registered in the container it is
// registered in.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/workspace/output_history/addon_output_history.h"

#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <optional>

namespace zarvi {

class AddonDetailController;
class ServiceContainer;

class OutputHistoryPopupController : public Service {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 600;
    static constexpr int kPanelMaxHeight = 520;
    static constexpr int kEdgeMargin = 16;
    static constexpr int kAnchorOffset = 430; // the panel's left edge, left of the button's
    static constexpr int kGapAboveAnchor = 40;

    // `container`: the one it is registered in (the workspace is read there).
    explicit OutputHistoryPopupController(ServiceContainer& container, QObject* parent = nullptr);
    ~OutputHistoryPopupController() override;

    // The controller registered in `container`, created and registered
    // there permanently at the first call.
    static OutputHistoryPopupController& ensure(ServiceContainer& container);
    // The controller of `container` when it was created, else null.
    static OutputHistoryPopupController* existingIn(ServiceContainer& container);

    // The button the panel is placed against (the anchor key).
    void setAnchor(QWidget* anchor);
    QWidget* anchor() const { return m_anchor; }
    // Follows the workspace's viewed image from now on; a later call
    // replaces the earlier follower.
    void init();

    // Opens the panel for the image on the window of `context` (an open
    // panel goes first, silently). Nothing opens without an image.
    void createAndShowOverlay(QWidget* context, ImageModelPtr image);
    // Closes the panel; without `silent` it also forgets the shown image.
    void removeOverlay(bool silent = false);
    // The window's size changed: the open panel is placed again after the
    // frame.
    void didChangeMetrics();

    Observable<bool> shown{false};
    ImageModelPtr shownImage() const { return m_shownImage; }
    // The record the open panel shows; null while closed.
    AddonOutputHistoryPtr shownHistory() const { return m_shownHistory; }
    // The full-window layer of the open panel, null while closed.
    QWidget* overlay() const { return m_overlay; }

    // The record shown for an image: its stored record completed from local
    // files, or, for an image without, one that holds only what is known
    // (the add-on's name, the image's saved time and resolution).
    AddonOutputHistoryPtr resolveHistory(const ImageModelPtr& image) const;
    // "<width> × <height>" from the stored pixel size, else from the header
    // of the image's local file; none when neither is known.
    static std::optional<QString> resolveImageResolution(const ImageModelPtr& image);
    // The panel's place in a window of `window` size, for a button at
    // `anchor` (window coordinates) and a panel that wants `wanted` height.
    // A window narrower than the panel plus both margins narrows the panel;
    // the top stays at least one margin inside the window.
    static QRect panelGeometry(const QRect& anchor, const QSize& window, int wanted);

protected:
    void onClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onViewedImageChanged();
    void rebuild();
    void watchWindow(QWidget* window);
    AddonDetailController* workspace() const;

    ServiceContainer& m_container;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_window;
    QMetaObject::Connection m_follower;
    QMetaObject::Connection m_workspaceClosed;
    ImageModelPtr m_shownImage;
    AddonOutputHistoryPtr m_shownHistory;
};

} // namespace zarvi
