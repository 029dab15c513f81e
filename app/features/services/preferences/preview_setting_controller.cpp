/*
 * Keeps the preferences form in step with the local store, the account service and the measured
 * cache. The form's values have saved copies beside them, and the form counts as changed while one
 * pair differs, so loading a value must set both. onInit fills the fields from the store, connects
 * the change signals and asks the service for the retention period. updateUserProfile writes the
 * values back, then runs the retention pass and a new measurement, partly through installed hooks.
 * A save counter keeps older service answers from replacing a newer choice.
 */
#include "features/services/preferences/preview_setting_controller.h"

#include "common/services/file_operation/file_operation_service.h"
#include "core/clock.h"
#include "core/service_container.h"
#include "data/models/auth_user_profile.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "localization/locale_settings.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/checked_integer.h"
#include "utils/network/network_hooks.h"
#include "utils/network/request_error.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <stdexcept>

namespace zarvi {
namespace {

void debugLine(const QString& line)
{
    Network::debug(line);
}

// Needs a real exception: rethrowing a null pointer is undefined, so it is called with
// current_exception() inside a catch block.
QString failureText(std::exception_ptr failure)
{
    // The base class comes after the specific types; placed first, it would also take those
    // derived from it and return what() instead of their own message.
    try {
        std::rethrow_exception(failure);
    } catch (const ZApiException& e) {
        return e.message;
    } catch (const ZExceptions& e) {
        return e.message;
    } catch (const RequestError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Of no type we know: the failure is handed on as this text alone.
        return QStringLiteral("unknown error");
    }
}

// Accepts a number stored either as a JSON number or as text: 7 and " 7 " both give 7, while "7
// days" gives nothing.
std::optional<int> integerOf(const QJsonValue& value)
{
    if (value.isDouble())
        return checkedInt(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const int n = value.toString().trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// A save that stopped: the loader closes and the failure's text is shown.
void showSaveFailure(const QString& text)
{
    ZFullScreenLoader::stopLoading();
    debugLine(QStringLiteral("Update Profile Error: ") + text);
    ZLoaders::errorSnackBar(t().general().retry(), text);
}

} // namespace

PreviewSettingController::PreviewSettingController(ServiceContainer& container, AuthenticationRepository* session,
                                                   KeyValueStore* store, QObject* parent)
    : Controller(parent), m_container(container), m_session(session), m_store(store)
{
}

PreviewSettingController::~PreviewSettingController() = default;

// One set of hooks for all controllers, created at first use. Entries may be unset, so callers
// test each one before calling it.
PreferenceHooks& PreviewSettingController::hooks()
{
    static PreferenceHooks installed;
    return installed;
}

// A repository given to the constructor comes first, then the container's, looked up anew at each
// call. The result can be null, and callers check it.
AuthenticationRepository* PreviewSettingController::session() const
{
    return m_session ? m_session : m_container.findOrNull<AuthenticationRepository>();
}

// Returns a reference, so callers have no null to test: a store has to be given to the constructor
// or registered in the container.
KeyValueStore& PreviewSettingController::store() const
{
    return m_store ? *m_store : m_container.find<KeyValueStore>();
}

// This is the log's own switch and not a copy, so a change made elsewhere reaches this form as
// well.
Observable<bool>& PreviewSettingController::showDebugLog()
{
    return ZDebugLogController::logEnabled();
}

// Keeps each account's settings apart by putting the email and an underscore before the key, with
// all spaces removed. Without a signed-in email the plain key is used, so values stored in that
// state are not the ones read after signing in.
QString PreviewSettingController::getUserKey(const QString& key)
{
    if (AuthenticationRepository* repository = AuthenticationRepository::find()) {
        const std::optional<AuthUserProfile> user = repository->authUser();
        if (user && user->email && !user->email->isEmpty()) {
            QString userKey = *user->email + QLatin1Char('_') + key;
            return userKey.remove(QLatin1Char(' '));
        }
    }
    return key;
}

std::optional<QString> PreviewSettingController::storedText(const QString& key) const
{
    // A missing value and one of another type look the same to callers, which then take their
    // default.
    const QJsonValue value = store().read(getUserKey(key));
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

QString PreviewSettingController::_formatDayLabel(int days, const QString& dayWord)
{
    return QString::number(days) + QLatin1Char(' ') + dayWord;
}

QString PreviewSettingController::dayLabel(int days) const
{
    return _formatDayLabel(days, t().general().day());
}

QStringList PreviewSettingController::dayLabels(const QList<int>& days) const
{
    QStringList labels;
    for (int d : days)
        labels.append(dayLabel(d));
    return labels;
}

// Reads the first run of digits, so the label from _formatDayLabel turns back into its number in
// whatever language: "7 ngày" gives 7. This works as long as no other digits come before the
// number. A number too large for an int gives nothing.
std::optional<int> PreviewSettingController::_parseDays(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = digits.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int days = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(days) : std::nullopt;
}

void PreviewSettingController::onInit()
{
    // The fields are filled before the change signals are connected, so the stored values do not
    // trigger a comparison while half of the pairs are still unset.
    KeyValueStore& kv = store();
    if (const std::optional<int> days = integerOf(kv.read(getUserKey(kRetentionDaysKey)))) {
        retentionDays.set(*days);
        savedRetention = dayLabel(*days);
        retentionText.set(savedRetention);
    }
    // Entries that are not whole numbers are dropped one by one; the rest of the stored list is
    // still used.
    if (const QJsonValue options = kv.read(getUserKey(kRetentionOptionsKey)); options.isArray()) {
        QList<int> days;
        for (const QJsonValue& option : options.toArray())
            if (const std::optional<int> d = integerOf(option))
                days.append(*d);
        retentionOptions.assign(dayLabels(days));
    }
    if (const std::optional<QString> quality = storedText(kPreviewQualityKey)) {
        qualityText.set(*quality);
        savedQuality = *quality;
    }
    // The limit falls back to the default text here, whereas the quality is left empty for
    // setFormDefaults to fill.
    savedAutoClearCache = storedText(kAutoClearCacheKey).value_or(kDefaultCacheLimit);
    autoClearCacheText.set(savedAutoClearCache);

    for (ObservableBase* value :
         std::initializer_list<ObservableBase*>{&qualityText, &retentionText, &autoClearCacheText, &cacheSizeText})
        m_connections.append(connect(value, &ObservableBase::changed, this, [this] { _checkFormChanged(); }));

    // The switch is the debug log's own object; its holder reads the stored
    // value when it is created.
    (void)m_container.findOrNull<ZDebugLogController>();
    // Taken after the holder has been created, so the saved copy is the stored value and not the
    // switch's initial state.
    savedShowDebugLog = showDebugLog().value();
    m_connections.append(connect(&showDebugLog(), &ObservableBase::changed, this, [this] {
        // Looked up at each change because the container may have no such holder; the form is
        // compared in either case.
        if (auto* log = m_container.findOrNull<ZDebugLogController>())
            log->setLogEnabled(showDebugLog().value());
        _checkFormChanged();
    }));

    if (AuthenticationRepository* repository = session())
        if (const std::optional<AuthUserProfile> user = repository->authUser())
            _fillFields(*user);

    // Once the current event has finished, none awaited.
    QMetaObject::invokeMethod(
        this,
        [] {
            // The call is bound to this object, so Qt drops it if the controller is destroyed
            // before the event loop gets to it.
            const PreferenceHooks& parts = hooks();
            if (parts.logCacheInfo)
                parts.logCacheInfo();
            if (parts.fillCacheSpace)
                parts.fillCacheSpace(); // not awaited
            if (parts.loadPhotoshopInstallDir)
                parts.loadPhotoshopInstallDir();
            if (parts.reloadSavedImages)
                parts.reloadSavedImages();
        },
        Qt::QueuedConnection);

    // Runs with the signals already connected, so from here on the order in which a pair is set
    // matters.
    setFormDefaults();

    m_connections.append(connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
                                 [this] { _refreshLabelsOnLocaleChange(); }));
}

void PreviewSettingController::onClose()
{
    // The locale settings and the debug switch do not belong to this object; without this their
    // signals would still arrive between closing and destruction.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

void PreviewSettingController::setFormDefaults()
{
    // A quality already loaded is kept; the cache limit below is read from the store again in any
    // case.
    if (qualityText.value().isEmpty()) {
        // The saved copy is set before the field, because set() triggers the comparison. In the
        // other order the two would differ at that moment and the form would stay marked as
        // changed.
        savedQuality = storedText(kPreviewQualityKey).value_or(kDefaultQuality);
        qualityText.set(savedQuality);
    }
    savedAutoClearCache = storedText(kAutoClearCacheKey).value_or(kDefaultCacheLimit);
    autoClearCacheText.set(savedAutoClearCache);
    _loadImageRetentionFromApi(); // not awaited
}

void PreviewSettingController::loadPhotoshopInstallDir()
{
    launch(_loadPhotoshopInstallDir());
}

QCoro::Task<> PreviewSettingController::_loadPhotoshopInstallDir()
{
    std::optional<PhotoshopInstall> install;
    try {
        // A lookup that throws leaves install empty and is shown like one that found nothing.
        install = co_await whileOpen(PhotoshopLauncher::findInstall(store()));
    } catch (...) {
        debugLine(QStringLiteral("[PreviewSetting] Photoshop lookup failed: ") + failureText(std::current_exception()));
    }
    photoshopDetected.set(install.has_value());
    photoshopPath.set(install ? install->exePath : QString());
}

QCoro::Task<> PreviewSettingController::pickPhotoshopInstallDir()
{
    // Ignores a second request while the chooser is open, so two choices cannot overlap.
    if (isPickingPhotoshop.value())
        co_return;
    isPickingPhotoshop.set(true);
    // Set back however the chooser ends, also when the controller went
    // meanwhile (this local's destructor runs then too, so it checks).
    QPointer<PreviewSettingController> self(this);
    struct PickingDone {
        QPointer<PreviewSettingController> holder;
        ~PickingDone()
        {
            if (holder)
                holder->isPickingPhotoshop.set(false);
        }
    } done{self};
    // A run without file dialogs (none registered in the container) tells
    // the user so and chooses nothing.
    auto* files = m_container.findOrNull<IFileOperationService>();
    if (!files) {
        debugLine(QStringLiteral("pickPhotoshopInstallDir: no file dialogs"));
        ZLoaders::errorSnackBar(t().general().retry(), t().previewSetting().photoshopNoFileDialog());
        co_return;
    }
    try {
        PickFilesOptions options;
        options.allowedExtensions = QStringList{QStringLiteral("exe")};
        options.dialogTitle = t().previewSetting().photoshopChooseFolder();
        // No result and an empty list both mean that nothing was chosen, which ends without a
        // message.
        const FilePickResult picked = co_await whileOpen(files->pickFiles(FilePickKind::custom, options));
        if (!picked || picked->isEmpty())
            co_return;
        const QString path = picked->first().trimmed();
        if (path.isEmpty())
            co_return;
        // Checked before anything is saved, so a wrong choice leaves the earlier folder in place.
        const bool valid = co_await whileOpen(PhotoshopLauncher::isValidInstallDir(path));
        if (!valid) {
            ZLoaders::errorSnackBar(t().general().retry(), t().previewSetting().photoshopInvalidFolder());
            co_return;
        }
        // The choice may be the program file or its folder, and what is stored is the folder: a
        // file is replaced by the folder it lies in, a folder is kept.
        auto checking = inBackground([path] { return QFileInfo(path).isFile(); });
        const bool isFile = co_await checking;
        const QString folder = isFile ? PhotoshopLauncher::folderOf(path) : path;
        // The order counts: the folder is saved first, the setup state is refreshed from the store
        // next, and the lookup then shows the result. The save is awaited directly and not through
        // whileOpen, unlike the two steps after it.
        auto saving = PhotoshopLauncher::setSavedInstallDir(store(), folder);
        co_await saving;
        co_await whileOpen(PhotoshopLauncher::refreshWindowsSetupState(store()));
        co_await whileOpen(_loadPhotoshopInstallDir());
        ZLoaders::successSnackBar(t().success().title(), t().previewSetting().photoshopFolderSaved());
    } catch (...) {
        const QString text = failureText(std::current_exception());
        debugLine(QStringLiteral("pickPhotoshopInstallDir error: ") + text);
        ZLoaders::errorSnackBar(t().general().retry(), text);
    }
}

// Brings the period and its choices from the service. Any failure is just logged, and the values
// that onInit read from the store stay in use.
QCoro::Task<> PreviewSettingController::_loadImageRetentionFromApi()
{
    // Remembered before asking. If the counter is 0 here and a save raises it to 1 while the
    // answer is on its way, the comparison below fails and the answer is dropped.
    const quint64 generation = m_saveGeneration;
    try {
        AuthenticationRepository* repository = session();
        if (!repository)
            co_return;
        const auto answered = co_await whileOpen([&] { return repository->getImageRetention(); });
        if (answered.isFailure()) {
            debugLine(QStringLiteral("❌ Lỗi khi tải image retention từ API: ") + answered.failureText());
            co_return;
        }
        const AuthenticationRepository::ImageRetention& retention = answered.value();
        if (generation != m_saveGeneration) {
            // Asked before a save: the saved period stands.
            debugLine(QStringLiteral("Image retention from the API dropped: a newer save was made"));
            co_return;
        }
        // A missing or empty list keeps the present choices, so the user is not left without any.
        if (retention.options && !retention.options->isEmpty()) {
            retentionOptions.assign(dayLabels(*retention.options));
            // Stored as plain numbers and not as labels, so onInit can build the labels in the
            // language of that run.
            QJsonArray stored;
            for (int d : *retention.options)
                stored.append(d);
            store().write(getUserKey(kRetentionOptionsKey), stored);
        }
        if (retention.retentionDays) {
            const int days = *retention.retentionDays;
            // The saved copy comes first, so setting the field does not mark the form as changed.
            savedRetention = dayLabel(days);
            retentionText.set(savedRetention);
            retentionDays.set(days);
            store().write(getUserKey(kRetentionDaysKey), days);
            debugLine(QStringLiteral("📥 Đã tải image retention từ API: %1 ngày").arg(days));
        }
    } catch (...) {
        debugLine(QStringLiteral("❌ Lỗi khi tải image retention từ API: ") + failureText(std::current_exception()));
    }
}

// Takes the values now on screen as the saved ones; nothing is read from the profile.
void PreviewSettingController::_fillFields(const AuthUserProfile&)
{
    savedQuality = qualityText.value();
    savedRetention = retentionText.value();
    savedAutoClearCache = autoClearCacheText.value();
    savedCacheSize = cacheSizeText.value();
    savedShowDebugLog = showDebugLog().value();
    _checkFormChanged();
}

// Compares with the saved copies rather than recording that something was touched, so setting a
// value back by hand clears the mark again.
void PreviewSettingController::_checkFormChanged()
{
    isFormChanged.set(qualityText.value() != savedQuality || retentionText.value() != savedRetention ||
                      autoClearCacheText.value() != savedAutoClearCache || cacheSizeText.value() != savedCacheSize ||
                      showDebugLog().value() != savedShowDebugLog);
}

void PreviewSettingController::setMeasuredCacheSize(const QString& text)
{
    // Both sides are set, the saved one first: a new measurement is no edit and must not offer the
    // user something to save.
    savedCacheSize = text;
    cacheSizeText.set(text);
}

// Day labels contain a translated word, so they are turned back into numbers and built again: "7
// ngày" gives 7, which then gets the new language's word.
void PreviewSettingController::_refreshLabelsOnLocaleChange()
{
    if (!retentionOptions.isEmpty()) {
        QList<int> days;
        for (const QString& option : retentionOptions.values())
            if (const std::optional<int> d = _parseDays(option))
                days.append(*d);
        retentionOptions.assign(dayLabels(days));
    }
    // The list of choices has been translated by now; what is kept back is the values in the
    // fields.
    if (isFormChanged.value())
        return; // unsaved values stay as they are
    if (const std::optional<int> days = _parseDays(retentionText.value())) {
        savedRetention = dayLabel(*days);
        retentionText.set(savedRetention);
    }
    if (const std::optional<QString> quality = storedText(kPreviewQualityKey)) {
        savedQuality = *quality;
        qualityText.set(*quality);
    }
    savedAutoClearCache = storedText(kAutoClearCacheKey).value_or(kDefaultCacheLimit);
    autoClearCacheText.set(savedAutoClearCache);
}

QCoro::Task<> PreviewSettingController::updateUserProfile()
{
    // Raised before anything else, so that both a period requested earlier and an earlier save
    // still waiting count as outdated.
    const quint64 generation = ++m_saveGeneration;
    ZFullScreenLoader::popUpCircular();
    try {
        const QString quality = qualityText.value();
        store().write(getUserKey(kPreviewQualityKey), quality);
        debugLine(QStringLiteral("💾 Đã lưu previewQuality: ") + quality);

        // Text without a number skips the service; the quality and the cache limit are still
        // saved.
        if (const std::optional<int> days = _parseDays(retentionText.value())) {
            // Without a repository the throw leads to the catch block below, which closes the
            // loader and shows this text.
            AuthenticationRepository* repository = session();
            if (!repository)
                throw std::runtime_error("No user is currently logged in.");
            const auto accepted = co_await whileOpen([&] { return repository->updateImageRetention(*days); });
            if (accepted.isFailure()) {
                showSaveFailure(accepted.failureText());
                co_return;
            }
            // A refusal keeps the service's period; the local one follows it.
            if (!accepted.value()) {
                showSaveFailure(t().previewSetting().retentionUpdateFailed());
                co_return;
            }
            // A save started meanwhile holds the newer choice: an older
            // answer arriving after it must not put the older period back.
            if (generation == m_saveGeneration) {
                // With two saves under way, the first holds 1 and the second raised the counter to
                // 2, so the first one's answer does not touch the local period.
                retentionDays.set(*days);
                store().write(getUserKey(kRetentionDaysKey), *days);
                debugLine(QStringLiteral("💾 Đã lưu cacheSaveIn (API): %1 ngày").arg(*days));
            }
        }

        const QString limit = autoClearCacheText.value();
        store().write(getUserKey(kAutoClearCacheKey), limit);
        debugLine(QStringLiteral("💾 Đã lưu autoClearCache: ") + limit);

        // The values count as saved only here, after the service step and the writes; an exit
        // before this point leaves the saved copies as they were.
        savedQuality = qualityText.value();
        savedRetention = retentionText.value();
        savedAutoClearCache = autoClearCacheText.value();
        savedCacheSize = cacheSizeText.value();
        savedShowDebugLog = showDebugLog().value();
        isFormChanged.set(false);

        // The old files go first, so that the measurement counts what is left. The loader stays up
        // until both have ended.
        co_await whileOpen(applyCacheRetentionPolicy());
        if (hooks().fillCacheSpace)
            co_await hooks().fillCacheSpace();
        ZFullScreenLoader::stopLoading();
        ZLoaders::successSnackBar(t().success().title(), t().previewSetting().saveSuccess());
    } catch (...) {
        showSaveFailure(failureText(std::current_exception()));
    }
}

// Takes the period from the field, or from the service when the field has no number. If neither
// gives one, nothing is deleted.
QCoro::Task<> PreviewSettingController::applyCacheRetentionPolicy()
{
    std::optional<int> days = _parseDays(retentionText.value());
    if (!days) {
        try {
            if (AuthenticationRepository* repository = session()) {
                const auto answered = co_await whileOpen([&] { return repository->getImageRetention(); });
                if (answered.isFailure())
                    debugLine(QStringLiteral("❌ Lỗi khi lấy retention từ API: ") + answered.failureText());
                // After a failed answer this is an empty value, so the code goes on to the check
                // for missing days instead of leaving here.
                const AuthenticationRepository::ImageRetention retention =
                    answered.valueOr(AuthenticationRepository::ImageRetention{});
                if (retention.retentionDays) {
                    days = retention.retentionDays;
                    savedRetention = dayLabel(*days);
                    retentionText.set(savedRetention);
                    retentionDays.set(*days);
                    store().write(getUserKey(kRetentionDaysKey), *days);
                    debugLine(QStringLiteral("📥 applyCacheRetentionPolicy: Đã tải từ API %1 ngày").arg(*days));
                }
            }
        } catch (...) {
            debugLine(QStringLiteral("❌ Lỗi khi lấy retention từ API: ") + failureText(std::current_exception()));
        }
    }
    if (!days) {
        debugLine(QStringLiteral("⚠️ applyCacheRetentionPolicy: Không có retention days để áp dụng"));
        co_return;
    }
    // Needed because the cutoff for 0 days would be the present moment, and practically every file
    // is older than that.
    if (*days <= 0)
        co_return;
    // The widening to qint64 comes before the multiplication: 30 days are 2592000000 ms, and an
    // int already overflows at 25 days.
    const QDateTime cutoff = Clock::instance().now().addMSecs(-qint64(*days) * 24 * 3600 * 1000);
    debugLine(QStringLiteral("🧹 Đang áp dụng chính sách cache: xóa các file cũ hơn %1 ngày (trước %2)")
                  .arg(*days)
                  .arg(_formatDate(cutoff.toLocalTime())));
    // The deletion itself belongs to the installed hook; without one the period is kept but no
    // file is removed.
    if (hooks().deleteCacheOlderThan)
        co_await hooks().deleteCacheOlderThan(cutoff);
}

} // namespace zarvi
