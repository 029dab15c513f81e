#pragma once
#include "core/observable.h"
#include "data/models/image_model.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class KeyValueStore;
class ServiceContainer;

using SavedImageList = ObservableList<ImageModelPtr>;

// Remembers, per add-on, the images a user fed into it (plus a global list of
// all of them), and three small maps of the user's own file names keyed by
// service file id, address and process id. Everything is kept in the
// application's key-value store; lists and maps are cached for the run.
// UI thread only.
class SavedAddonImagesStore {
public:
    static constexpr const char* kListKeyPrefix = "saved_addon_images_";
    static constexpr const char* kGlobalKey = "global_addon_images";
    static constexpr const char* kUrlNameMapKey = "addon_url_name_map";
    static constexpr const char* kFileIdNameMapKey = "addon_fileid_name_map";
    static constexpr const char* kProcessNameMapKey = "addon_process_name_map";
    static constexpr const char* kRetentionKey = "IMAGE_RETENTION_DAYS";
    static constexpr qint64 kDayMs = 86'400'000;

    static std::shared_ptr<SavedImageList> getRxSavedImages(const QString& key);
    static std::shared_ptr<SavedImageList> saveImage(const QString& key, const ImageModelPtr& image);
    // Removes the entries that share the image's uuid, working copy, file id
    // or address, and, when the image names an original file, the entries
    // without a working copy that are known by that file.
    static std::shared_ptr<SavedImageList> removeImage(const QString& key, const ImageModelPtr& image);
    static const QStringList& knownAddonKeys();

    static void recordFileIdOriginalName(const std::optional<QString>& fileId, const QString& name,
                                         const std::optional<QString>& imageUrl = std::nullopt);
    static void recordResultImageOriginalName(const std::optional<QString>& address, const QString& name);
    static void recordProcessOriginalName(const QString& processId, const QString& name,
                                          const std::optional<QString>& fileId = std::nullopt,
                                          const std::optional<QString>& sourceAddress = std::nullopt,
                                          const std::optional<QString>& resultImageUrl = std::nullopt);

    // The user's retention period in days, at least 1: the live
    // preferences holder's of the services' container, else the signed-in
    // user's stored setting, else the device-wide one (the only one read
    // while no container is set).
    static qint64 _getRetentionDays();
    // The container holding the preferences and the session (the program's,
    // set at start).
    static void setServices(ServiceContainer* container);

    // Loads the lists of `keys` not yet in memory, checking their files on
    // the thread pool instead of the UI thread.
    static QCoro::Task<> loadSavedImages(QStringList keys);
    // getRxSavedImages without blocking on file checks.
    static QCoro::Task<std::shared_ptr<SavedImageList>> loadRxSavedImages(QString key);

    // The images of the open add-on workspace; the workspace sets it while
    // it is open and clears it (an empty function) when it closes.
    using WorkspaceImagesSource = std::function<QList<ImageModelPtr>()>;
    static void setWorkspaceImagesSource(WorkspaceImagesSource source);
    // What the source gives now; none while no workspace is open.
    static std::optional<QList<ImageModelPtr>> currentWorkspaceImages();

    // The best source file name for a result, or none. Sources in order: the
    // process map, the file-id map, the address map (address, path, base
    // name), the lists in memory, the open workspace, every known list, the
    // local database.
    static QCoro::Task<std::optional<QString>> findOriginalFileName(QString id, QString originId, QString processId,
                                                                    QString resultUrl, QString sourceUrl, QString uuid);
    // Local files that may be the source of a result, in the order found:
    // the open workspace, then every known list.
    static QCoro::Task<QStringList> findLocalOriginalPathCandidates(QString fileId, QString imageUrl, QString uuid);

    // The name remembered under `key` in one of the maps (loaded on first use).
    static std::optional<QString> rememberedName(const QString& mapKey, const QString& key);

    // The store used (the default store unless set); tests point it at their
    // own store and forget the cached lists and maps.
    static void setStore(KeyValueStore* store);
    static void resetCache();

private:
    static KeyValueStore& store();
};

} // namespace zarvi
