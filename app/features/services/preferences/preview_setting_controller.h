#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "utils/storage/retention_preference.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

struct AuthUserProfile;
class AuthenticationRepository;
class KeyValueStore;
class ServiceContainer;

// What the preferences holder runs of parts built elsewhere: the cache
// accounting and clean-up, the cache report, the external editor's folder
// and the saved-images list. Their owners install them at start-up; an
// unset one is a part that is not there, and its step is skipped.
struct PreferenceHooks {
    // Deletes the cache files older than `cutoff`, then measures again.
    std::function<QCoro::Task<>(QDateTime cutoff)> deleteCacheOlderThan;
    // Measures the cache and updates the holder (setMeasuredCacheSize).
    std::function<QCoro::Task<>()> fillCacheSpace;
    // The cache report in the debug log (while the switch is on).
    std::function<void()> logCacheInfo;
    // The external editor's folder state.
    std::function<void()> loadPhotoshopInstallDir;
    // Reloads the saved-images list (when its holder is registered).
    std::function<void()> reloadSavedImages;
};

// The preferences of the signed-in user: the preview quality, the image
// retention period (also the user's setting on the photo service) and the
// cache size limit, each stored under the user's key, and the debug-log
// switch, which is the debug log's own object. Registered lazily by
// GeneralBindings and re-created after disposal; the close hook drops its
// listeners. UI thread only.
class PreviewSettingController : public Controller, public RetentionPreference {
    Q_OBJECT
public:
    static inline const QString kPreviewQualityKey = QStringLiteral("PREVIEW_QUALITY");
    static inline const QString kRetentionDaysKey = QStringLiteral("IMAGE_RETENTION_DAYS");
    static inline const QString kRetentionOptionsKey = QStringLiteral("RETENTION_OPTIONS");
    static inline const QString kAutoClearCacheKey = QStringLiteral("AUTO_CLEAR_CACHE");
    static inline const QString kDefaultQuality = QStringLiteral("2K");
    static inline const QString kDefaultCacheLimit = QStringLiteral("20 GB");

    // `container` is the one it is registered in: the debug log's holder and
    // the file dialogs are found there. `session` defaults to the registered
    // repository; `store` null: the container's KeyValueStore at each use.
    explicit PreviewSettingController(ServiceContainer& container, AuthenticationRepository* session = nullptr,
                                      KeyValueStore* store = nullptr, QObject* parent = nullptr);
    ~PreviewSettingController() override;

    static PreferenceHooks& hooks();

    // The signed-in user's e-mail, "_" and the key, without spaces; the key
    // alone when nobody with an e-mail is signed in.
    static QString getUserKey(const QString& key);

    Observable<QString> qualityText;
    Observable<QString> retentionText;
    Observable<QString> autoClearCacheText;
    Observable<QString> cacheSizeText;
    Observable<bool> isFormChanged{false};
    Observable<int> retentionDays{0};
    ObservableList<QString> retentionOptions;
    // The external image editor: an install was found, and its executable
    // (empty when none). Only the refresh below changes them.
    Observable<bool> photoshopDetected{false};
    Observable<QString> photoshopPath;
    // The chooser is open (one at a time, from the page or the editor's
    // not-found dialog).
    Observable<bool> isPickingPhotoshop{false};
    // ZDebugLogController::logEnabled().
    Observable<bool>& showDebugLog();

    QString savedQuality;
    QString savedRetention;
    QString savedAutoClearCache;
    QString savedCacheSize;
    bool savedShowDebugLog = false;

    void setFormDefaults();
    // The save step; the preferences page calls it after each choice.
    QCoro::Task<> updateUserProfile();
    // The save in this holder's scope, not awaited (a choice on the page).
    void startSaving() { launch(updateUserProfile()); }
    // The retention clean-up after sign-in and at every save: the period
    // from the label, else from the service; files older go.
    QCoro::Task<> applyCacheRetentionPolicy();
    // A new measurement of the cache, which never counts as a change.
    void setMeasuredCacheSize(const QString& text);

    // ---- cache accounting and clean-up (preview_setting_cache.cpp)
    static constexpr qint64 kDefaultCacheMaxBytes = 21'474'836'480LL; // 20 GiB
    // The last measurement, in bytes.
    Observable<qint64> cacheUsedBytes{0};
    // The near-full warning has shown and is not re-armed yet.
    bool cacheWarningShown = false;

    // Measures the cache (off the UI thread), updates the fields and checks
    // the warning; the newest measurement started sets the fields.
    QCoro::Task<> fillCacheSpace();
    QCoro::Task<> _fillCacheSpace();
    // A measurement in this holder's scope, not awaited.
    void startMeasuringCache() { launch(_fillCacheSpace()); }
    // The near-full warning (80 %, once until re-armed) and the storage
    // dialog (at the limit, every time); nothing on "/savedImages".
    void checkCacheWarning();
    // The limit from `autoClearCacheText`, else 20 GiB.
    qint64 cacheMaxBytes() const;
    // The limit as the preferences page shows it.
    QString formattedTotalCacheStorage() const;
    static QString formatBytes(qint64 bytes);
    static std::optional<qint64> _parseSizeToBytes(const QString& text);
    // Empties every cache location the application owns.
    QCoro::Task<> clearAllCache();
    void startClearingCache() { launch(clearAllCache()); }
    // The retention passes: cache files modified before `cutoff` go, then a
    // new measurement.
    QCoro::Task<> _deleteCacheOlderThan(QDateTime cutoff);

    // ---- folder access and the cache report
    // Creates the folder when missing and shows it in the file manager;
    // true when the file manager took it.
    static QCoro::Task<bool> openFolderInOS(QString path);
    QCoro::Task<> openAllCacheFolders();
    // One entry of the folder menu ("all", "app_cache", "temp", …).
    QCoro::Task<> openCacheFolderByType(QString type);
    // The same, run in this holder's scope without waiting.
    void startOpeningCacheFolder(const QString& type) { launch(openCacheFolderByType(type)); }
    // The cache report in the debug log, only while the switch is on.
    void logCacheInfo();
    QCoro::Task<> _logCacheInfo();
    static QString _formatDate(const QDateTime& local);

    // Refreshes the editor's fields (not awaited; the download dialog asks
    // for it when it opens).
    void loadPhotoshopInstallDir();
    // The refresh: the launcher's install lookup, which also saves a folder
    // it found in the install places; a failure counts as none.
    QCoro::Task<> _loadPhotoshopInstallDir();
    // The chooser: the user picks Photoshop.exe; a valid pick stores its
    // folder under the user's key and refreshes the fields.
    QCoro::Task<> pickPhotoshopInstallDir();
    // The same in this holder's scope, not awaited.
    void startPickingPhotoshop() { launch(pickPhotoshopInstallDir()); }

    QCoro::Task<> _loadImageRetentionFromApi();
    void _fillFields(const AuthUserProfile& user);
    void _checkFormChanged();
    static QString _formatDayLabel(int days, const QString& dayWord);
    static std::optional<int> _parseDays(const QString& text);
    void _refreshLabelsOnLocaleChange();

    // RetentionPreference
    int preferredRetentionDays() const override { return retentionDays.value(); }
    QString preferredRetentionText() const override { return retentionText.value(); }

protected:
    void onInit() override;
    void onClose() override;

private:
    AuthenticationRepository* session() const;
    KeyValueStore& store() const;
    QString dayLabel(int days) const;
    QStringList dayLabels(const QList<int>& days) const;
    std::optional<QString> storedText(const QString& key) const;

    ServiceContainer& m_container;
    AuthenticationRepository* m_session;
    KeyValueStore* m_store;
    QList<QMetaObject::Connection> m_connections;
    // Raised by every save: a retention answer asked for before it is stale.
    quint64 m_saveGeneration = 0;
    // Raised by every measurement started.
    quint64 m_measureGeneration = 0;
};

// Writes `message` as one debug line, unchanged.
void fLog(const QString& message);

} // namespace zarvi
