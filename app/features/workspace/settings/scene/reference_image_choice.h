#pragma once
// The background image of the user's own that background replacement and
// product background can use (their image tab): chosen by a drop, a pick or
// from the add-on's saved images, tested off the UI thread, remembered in
// the saved-image list, and uploaded once, at Apply.
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include "core/completer.h"
#include "core/request_scope.h"

#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;
struct UploadedFile;

class ReferenceImageChoice : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 20;
    static constexpr qint64 kMaxFileBytes = 104857600; // inclusive
    static constexpr int kSkippedNamesShown = 3;
    static const QStringList& acceptedExtensions(); // "jpg", "jpeg", "png", "webp"

    // How the two add-ons differ.
    struct Flavour {
        QString addonKey; // saved images and upload
        QString logName; // "_uploadBackground" / "_uploadReference"
        QString pickLogName; // "pickAndUploadImageTarget" / …
        bool clearOnFailedUpload; // product background returns to none
        bool acceptsByErrorText; // background replacement: an empty "error"
        std::function<QString()> noValidFileText;
        std::function<QString()> pickTitle;
        std::function<QString()> uploadFailedText;
        std::function<QString()> noUploadDataText;
    };

    // `container`: the holder's, whose file dialogs the pick opens.
    ReferenceImageChoice(ServiceContainer& container, Flavour flavour, NullableObservable<ImageModelPtr>& choice,
                         Observable<bool>& uploading, Observable<bool>& draggingOver, QObject* parent = nullptr);

    // The texts and switches of head swap and fashion try-on (the add-on
    // keys "head-swap" and "fashion-tryon"): a failed upload clears the
    // choice while it is still the image uploaded.
    static Flavour referenceToolFlavour(const QString& addonKey);
    // A chosen image can be applied: no local file named or the named one
    // exists (one look at the disk), and a server address or a local file.
    static bool isUsable(const ImageModelPtr& image);

    // The extension (lower case, after the last ".") is an accepted one.
    static bool hasAcceptedExtension(const QString& path);
    // "a, b, c" and "..." past three names.
    static QString skippedNamesText(const QStringList& names);

#ifndef Q_MOC_RUN
    QCoro::Task<> onDrop(QStringList paths);
    QCoro::Task<> pick();
    // The checks and the choice; nothing is uploaded.
    QCoro::Task<> processPaths(QStringList paths, bool fromDrop);
    // True when the chosen image has a server address, uploading it first
    // when needed; calls that overlap share one upload.
    QCoro::Task<bool> ensureUploaded();
#endif
    void select(const ImageModelPtr& image);
    // The image chosen now; none when none is.
    ImageModelPtr chosen() const
    {
        return m_choice.value().value_or(nullptr);
    }
    const QString& addonKey() const
    {
        return m_flavour.addonKey;
    }
    bool isUploading() const
    {
        return m_uploading.value();
    }
    bool isDraggingOver() const
    {
        return m_draggingOver.value();
    }
    // A drag over the form's zone entered (true) or left (false).
    void setDraggingOver(bool over)
    {
        m_draggingOver = over;
    }
    // The values a view of the choice follows: the choice, the upload and
    // the drag flags.
    QList<const ObservableBase*> sources() const
    {
        return {&m_choice, &m_uploading, &m_draggingOver};
    }

private:
#ifndef Q_MOC_RUN
    QCoro::Task<> upload(ImageModelPtr image);
#endif
    bool accepts(const UploadedFile& file) const;
    void fail(const QString& message);
    void warn(const QString& message);

    ServiceContainer& m_container;
    Flavour m_flavour;
    NullableObservable<ImageModelPtr>& m_choice;
    Observable<bool>& m_uploading;
    Observable<bool>& m_draggingOver;
#ifndef Q_MOC_RUN
    std::optional<Completer<bool>> m_running; // the upload under way
    // The checks, the pick and the upload: none resumes into a choice that
    // went.
    RequestScope m_scope;
#endif
};

// The part of a settings holder whose image tab is a ReferenceImageChoice:
// the operations its form calls and Apply's upload step, each done by the
// choice. The holder builds the choice over its own fields and hands it
// over in its constructor.
class ReferenceImageHolder : public AddonReferenceUpload {
public:
#ifndef Q_MOC_RUN
    QCoro::Task<> onDropReferenceImage(QStringList paths)
    {
        return m_imageChoice->onDrop(std::move(paths));
    }
    QCoro::Task<> pickAndUploadReferenceImage()
    {
        return m_imageChoice->pick();
    }
    QCoro::Task<> _processReferencePaths(QStringList paths)
    {
        return m_imageChoice->processPaths(std::move(paths), false);
    }
    // At Apply on the image tab: true when the image has a server address,
    // after uploading it when needed.
    QCoro::Task<bool> ensureReferenceUploaded() override
    {
        return m_imageChoice->ensureUploaded();
    }
#endif
    void selectReferenceImage(const ImageModelPtr& image)
    {
        m_imageChoice->select(image);
    }
    ReferenceImageChoice& imageChoice() const
    {
        return *m_imageChoice;
    }
    // The chosen image can be applied (ReferenceImageChoice::isUsable).
    bool referenceImageUsable() const
    {
        return ReferenceImageChoice::isUsable(m_imageChoice->chosen());
    }

protected:
    void holdImageChoice(ReferenceImageChoice* choice)
    {
        m_imageChoice = choice;
    }

private:
    ReferenceImageChoice* m_imageChoice = nullptr; // a child of the holder
};

} // namespace zarvi
