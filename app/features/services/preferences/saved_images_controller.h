#pragma once
#include "common/widgets/upload/saved_images_usage.h"
#include "core/completer.h"
#include "core/controller.h"
#include "core/observable.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace zarvi {

class ServiceContainer;

// One saved image as the saved-images page shows it.
struct SavedImageItem {
    QString id; // equal to `path`
    QString name;
    QString path;
    qint64 sizeBytes = 0; // at least 1
    QDateTime modified;

    QString formattedSize() const;
    bool operator==(const SavedImageItem& other) const
    {
        return id == other.id && name == other.name && sizeBytes == other.sizeBytes && modified == other.modified;
    }
};

// The user's saved images: the prompt thumbnails and every saved add-on
// image list gathered into one list, sorted, with a selection, deletion of
// the application's own copies and the 5 GB allowance. One for the run,
// registered permanently and as the SavedImagesUsage the reference-image
// zone asks. File checks and stats run off the UI thread. UI thread only.
class SavedImagesController : public Controller, public SavedImagesUsage {
    Q_OBJECT
public:
    static inline const QString kNewest = QStringLiteral("newest");
    static inline const QString kOldest = QStringLiteral("oldest");
    static inline const QString kLargest = QStringLiteral("largest");
    static inline const QString kSmallest = QStringLiteral("smallest");
    static constexpr double kWarningRatio = 0.8;

    // `container` is the one it is registered in: the preferences whose cache
    // size a deletion measures again are found there.
    explicit SavedImagesController(ServiceContainer& container, QObject* parent = nullptr);
    ~SavedImagesController() override;

    // The holder registered in `container`, registered there permanently
    // (and as SavedImagesUsage) when none is.
    static SavedImagesController& ensureRegistered(ServiceContainer& container);

    ObservableList<SavedImageItem> items;
    // In the order they were selected.
    Observable<QStringList> selectedIds;
    Observable<QString> sortBy{kNewest};
    Observable<bool> isLoading{false};
    quint64 loadGeneration = 0;
    bool storageWarningShown = false;

    // Rebuilds `items` from both sources; only the newest load publishes.
    QCoro::Task<> loadSavedImages();
    // The same without waiting.
    void reload();
    // What a screen runs when it opens: a reload, then the storage warning
    // on the list it published (not on the list before it).
    void reloadAndCheck(QWidget* context = nullptr);
    void applySort();
    void setSort(const QString& key);
    void toggleSelect(const QString& id);
    void toggleSelectAll();
    void deselectAll();
    // Asks before deleting the selection (nothing with an empty selection).
    void confirmDeleteSelected(QWidget* context);
    QCoro::Task<> _deleteSelectedItems(QPointer<QWidget> context);

    qint64 totalUsedBytes() const;
    double usedPercentage() const;
    QString formattedUsedStorage() const;
    // The near-full warning and the storage dialog; nothing on "/savedImages".
    void checkStorageWarning(QWidget* context = nullptr);
    // The saved images' folders in the file manager (development tool).
    QCoro::Task<> openAllSavedImagesFolders();
    void startOpeningFolders() { launch(openAllSavedImagesFolders()); }

    // SavedImagesUsage
    QCoro::Task<qint64> settledTotalUsedBytes() override;

    // The prompt-thumbnail documents folder (tests); none: the application's.
    static void setDocumentsFolder(std::optional<QString> folder);

protected:
    void onInit() override;

private:
    QCoro::Task<> runLoad(quint64 generation);
    // Removes ids whose item is gone, keeping the order of the rest.
    void pruneSelection();
    ServiceContainer& m_container;
    // The load running now completes it.
    Completer<bool> m_settled;
    bool m_settledPending = false;
};

} // namespace zarvi
