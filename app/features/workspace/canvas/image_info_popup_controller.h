#pragma once
// Collects the facts of a workspace image (its file, then the system's EXIF
// reading, else the application's own, off the UI thread) and opens the
// image-information panel for them on the button's window. One permanent
// service of the workspace's container, created by the first info button. The newest press wins: the
// facts of an older, slower collection are dropped. The open panel follows
// the window's resizes and moves.
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/workspace/canvas/image_info_popup.h"

#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

class ImageInfoPopupController : public Service {
    Q_OBJECT
public:
    explicit ImageInfoPopupController(QObject* parent = nullptr);
    ~ImageInfoPopupController() override;

    // The one registered in `container`, registered there when missing.
    static ImageInfoPopupController& ensure(ServiceContainer& container);
    // The one registered in `container`, or null (never creates it).
    static ImageInfoPopupController* existingIn(ServiceContainer& container);

    // The button the panel is placed against.
    void setButton(QWidget* button);
    QWidget* button() const { return m_button; }

    // A press of the info button: collects the viewed image's facts and
    // opens the panel (nothing without an image).
    void press(ImageModelPtr image);
#ifndef Q_MOC_RUN
    // Collects the facts of `image` and, when the button is still on screen
    // and no newer press came meanwhile, opens the panel for them.
    QCoro::Task<> showFor(ImageModelPtr image);
    // The facts of one image (the file's, the system's EXIF, the own EXIF).
    static QCoro::Task<ImageInfoFacts> collect(ImageModelPtr image);
#endif
    // Opens the panel for the stored facts (nothing without an image).
    void createAndShowOverlay();
    // Closes the panel; unless silent it also forgets the facts.
    void removeOverlay(bool silent = false);
    void didChangeMetrics();

    Observable<bool> open{false};
    const ImageInfoFacts& facts() const
    {
        return m_facts;
    }
    QWidget* overlay() const
    {
        return m_overlay;
    }

protected:
    void onClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_button;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_window;
    ImageInfoFacts m_facts;
    quint64 m_generation = 0;
};

} // namespace zarvi
