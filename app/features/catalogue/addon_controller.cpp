/*
 * Loads the add-ons, keeps the enabled ones in a base list and the favourites among them in a
 * second, and publishes a shown copy of each that a search narrows. The start, a reconnect, the
 * retry and a favourite toggle lead to load(), where loadInFlight and the throttle decide whether
 * a request goes out. An answer is dropped when the user changed or a sign-out began during the
 * wait; otherwise it replaces the lists that differ and clears the error. Collaborators come from
 * the options first, then from the container or the repository hooks.
 */
#include "features/catalogue/addon_controller.h"

#include "common/widgets/sidebar/sidebar_controller.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/repository_hooks.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/failures/result.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/request_error.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QLoggingCategory>
#include <QPointer>

namespace zarvi {

Q_LOGGING_CATEGORY(lcAddonCatalogue, "zarvi.addon.catalogue")

namespace {

// The text a failed catalogue call leaves in the debug log.
QString failureText(std::exception_ptr failure)
{
    try {
        // Rethrowing gives the failure its type back. The first matching handler wins, so the
        // types with their own text stand before std::exception.
        std::rethrow_exception(failure);
    } catch (const ServiceError& e) {
        return e.message();
    } catch (const RequestError& e) {
        return e.message();
    } catch (const ZExceptions& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void debugLine(const QString& line)
{
    qCDebug(lcAddonCatalogue).noquote() << line;
}

// The catalogue, or the failure the page shows. The repository words every
// failure of the list call: a ServiceError with the text to show, or the
// client's ZExceptions for a missing token. Anything else is a fault of
// ours: it is logged as one and shown by its own text, so that the page
// stays ready for the next load.
QCoro::Task<Result<QList<AddonModel>>> fetchCatalogue(AddonRepository& repository)
{
    auto fetching = repository.getAllAddons();
    try {
        // A failure of the task is rethrown at this co_await, so the wait has to stand inside the
        // try.
        co_return co_await fetching;
    } catch (const ServiceError& e) {
        co_return ShownFailure::plain(e.message());
    } catch (const ZExceptions& e) {
        co_return ShownFailure::plain(e.message);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        logUnexpected(QStringLiteral("the add-on catalogue's list call"), failure);
        co_return ShownFailure::plain(failureText(failure));
    }
}

} // namespace

AddonController::AddonController(ServiceContainer& container, QObject* parent)
    : AddonController(container, Options{}, parent)
{
}

AddonController::AddonController(ServiceContainer& container, Options options, QObject* parent)
    : Controller(parent), m_container(container), m_options(std::move(options))
{
}

AddonController::~AddonController() = default;

AddonRepository& AddonController::repository() const
{
    return m_options.repository ? *m_options.repository : m_container.find<AddonRepository>();
}

KeyValueStore& AddonController::store() const
{
    if (m_options.store)
        return *m_options.store;
    if (auto* session = m_container.findOrNull<SessionState>())
        return session->sessionStore();
    return m_container.find<KeyValueStore>();
}

bool AddonController::connectedNow() const
{
    if (m_options.connectedFlag)
        return m_options.connectedFlag->value();
    if (auto* network = m_container.findOrNull<NetworkManager>())
        return network->connected().value();
    return Repositories::isNetworkConnected();
}

bool AddonController::signingOut() const
{
    if (m_options.isSigningOut)
        return m_options.isSigningOut();
    if (auto* session = m_container.findOrNull<SessionState>())
        return session->isSigningOut();
    return false;
}

std::optional<QString> AddonController::userId() const
{
    if (m_options.currentUserId)
        return m_options.currentUserId();
    return Repositories::currentUserId(store());
}

bool AddonController::isInitialLoading() const
{
    // With 12 add-ons listed, or while refresh() runs, this is false, and the cards or the error
    // view stay up.
    return isLoading.value() && addons.isEmpty() && !isRefreshing.value();
}

bool AddonController::hasLoadError() const
{
    // An unforced load over an empty list hides the error, a retry keeps it: with errorText set,
    // loading true and refreshing false gives false, while loading true and refreshing true gives
    // true.
    return errorText.hasValue() && addons.isEmpty() && !(isLoading.value() && !isRefreshing.value());
}

void AddonController::onInit()
{
    m_mirrors.append(
        connect(&searchField, &ObservableBase::changed, this, [this] { searchText.set(searchField.value()); }));
    m_mirrors.append(connect(&favoriteSearchField, &ObservableBase::changed, this,
                             [this] { favoriteSearchText.set(favoriteSearchField.value()); }));

    Observable<bool>* flag = m_options.connectedFlag;
    if (!flag)
        if (auto* network = m_container.findOrNull<NetworkManager>())
            flag = &network->connected();
    if (flag) {
        // Going online starts a load when nothing is shown or the last attempt left an error. It
        // is unforced, so a flag that flickers within 1500 ms of a load's start causes no second
        // request. The captured flag is also the sender, so the connection ends with it.
        m_connectedWatch = connect(flag, &ObservableBase::changed, this, [this, flag] {
            if (flag->value() && (addons.isEmpty() || errorText.hasValue()))
                refreshAddons(); // not awaited
        });
    }

    if (addons.isEmpty())
        refreshAddons(); // not awaited
}

void AddonController::onReady()
{
    checkFirstLoginWarning();
}

void AddonController::onClose()
{
    // Without this the connections would last as long as the object, and a reconnect after closing
    // could still start a load.
    disconnect(m_connectedWatch);
    for (const QMetaObject::Connection& mirror : std::as_const(m_mirrors))
        disconnect(mirror);
    m_mirrors.clear();
}

void AddonController::refreshAddons()
{
    launch(refreshAddons(false));
}

QCoro::Task<> AddonController::refreshAddons(bool force)
{
    co_await load(force);
}

QCoro::Task<> AddonController::refresh()
{
    // Set before load() reads it, so that the old error stays in place while the retry runs.
    // load() resets it; if this call is turned away because a load is in flight, that load does.
    isRefreshing.set(true);
    co_await load(true);
}

QCoro::Task<> AddonController::load(bool force)
{
    // The flag is set before the first wait, so a second call meanwhile, forced or not, returns at
    // once.
    if (loadInFlight)
        co_return;
    const QDateTime now = Clock::instance().now();
    // The span runs from the last start, not the last end: after a start at 0 ms an unforced call
    // at 1499 ms is skipped and one at 1500 ms goes through.
    if (!force && lastLoadStart && lastLoadStart->msecsTo(now) < kThrottleMs)
        co_return;
    // An offline attempt returns before lastLoadStart is stamped, so it does not throttle the load
    // that a reconnect starts. isRefreshing is cleared here because refresh() may have set it
    // already.
    if (!connectedNow()) {
        const QString text = t().general().noInternetConnection();
        errorText.set(text);
        isLoading.set(false);
        isRefreshing.set(false);
        ZLoaders::customToast(text);
        co_return;
    }

    loadInFlight = true;
    lastLoadStart = now;
    if (addons.isEmpty())
        isLoading.set(true);
    if (!isRefreshing.value())
        errorText.clear();

    // The user the answer is for: one user's favourite flags never reach
    // the lists of the next.
    const std::optional<QString> startedFor = userId();
    Result<QList<AddonModel>> received = co_await whileOpen([this] { return fetchCatalogue(repository()); });

    // Lists and error text stay untouched, but the flags must still be reset, or later loads would
    // be turned away at the top.
    if (signingOut() || userId() != startedFor) {
        isLoading.set(false);
        isRefreshing.set(false);
        loadInFlight = false;
        co_return;
    }

    if (received.hasValue()) {
        QList<AddonModelPtr> enabled;
        QList<AddonModelPtr> favourites;
        for (AddonModel& addon : received.value()) {
            if (!addon.enabled)
                continue;
            // `addon` is moved from here, so the favourite test below has to read the new record.
            auto record = std::make_shared<AddonModel>(std::move(addon));
            enabled.append(record);
            if (record->isFavoriteAddon)
                favourites.append(record);
        }
        if (!areAddonListsEqual(enabled, allAddons)) {
            allAddons = enabled;
            addons.assign(allAddons);
        }
        if (!areAddonListsEqual(favourites, allFavoriteAddons)) {
            allFavoriteAddons = favourites;
            favoriteAddons.assign(allFavoriteAddons);
        }
        errorText.clear();
    } else {
        const QString text = received.failureText();
        errorText.set(text);
        debugLine(QStringLiteral("--- [ADDON CONTROLLER] refreshAddons error: ") + text);
        // The connection is read again, since it may have dropped during the wait. errorText keeps
        // the text as received; the translated connection wording goes into the snack bar alone.
        if (connectedNow()) {
            const QString message =
                NetworkManager::isConnectionError(text.toLower()) ? t().general().connectionError() : text;
            ZLoaders::errorSnackBar(t().error().general().title(), QVariant(message));
        } else {
            ZLoaders::customToast(t().general().noInternetConnection());
        }
    }

    isLoading.set(false);
    isRefreshing.set(false);
    loadInFlight = false;
}

// The pointer is taken by value: the coroutine's frame then holds the record through the waits,
// even if a load replaces the lists meanwhile.
QCoro::Task<> AddonController::toggleFavorite(AddonModelPtr addon)
{
    if (!addon)
        co_return;
    try {
        // The flag is sent even when the catalogue closes meanwhile: the
        // request is not the scope's, only the wait is.
        co_await whileOpen(repository().toggleFavorite(*addon));
    } catch (...) {
        // A database failure: the flag stays as it was, and the card, which
        // shows the flag, is left as the user saw it.
        debugLine(QStringLiteral("--- [ADDON CONTROLLER] toggleFavorite error: ") +
                  failureText(std::current_exception()));
        co_return;
    }
    // The favourites follow the committed flag at once, also when the
    // reload below is skipped by the throttle. A record fetched when the
    // add-on was opened stands in the shown list for the base list's one:
    // both carry the flag.
    for (const AddonModelPtr& base : std::as_const(allAddons))
        if (base != addon && base->id && base->id == addon->id)
            base->isFavoriteAddon = addon->isFavoriteAddon;
    syncFavoritesFromFlags();
    co_await whileOpen(load(false));
    // A flipped flag sits inside a record, so the lists may still hold the same pointers; the
    // empty edits are there to make watchers look at the records again.
    addons.update([](QList<AddonModelPtr>&) {});
    favoriteAddons.update([](QList<AddonModelPtr>&) {});
}

void AddonController::syncFavoritesFromFlags()
{
    QList<AddonModelPtr> favourites;
    for (const AddonModelPtr& addon : std::as_const(allAddons))
        if (addon->isFavoriteAddon)
            favourites.append(addon);
    // Pointers are compared, not contents. With A, B, C in the base list and flags on A and C the
    // result is [A, C]; if exactly these records are held already, the shown favourites are left
    // alone.
    if (favourites == allFavoriteAddons)
        return;
    allFavoriteAddons = favourites;
    // The search text is applied again, so a new favourite that does not match it stays out of the
    // grid.
    favoriteAddons.assign(filterByName(allFavoriteAddons, favoriteSearchText.value(), ShellServices::languageCode()));
}

void AddonController::searchQuery(const QString& text)
{
    // The filter starts from the base list, not the shown one, so shortening the text brings
    // entries back.
    addons.assign(filterByName(allAddons, text, ShellServices::languageCode()));
}

void AddonController::searchFavoriteQuery(const QString& text)
{
    favoriteAddons.assign(filterByName(allFavoriteAddons, text, ShellServices::languageCode()));
}

QList<AddonModelPtr> AddonController::filterByName(const QList<AddonModelPtr>& base, const QString& text,
                                                   const QString& languageCode)
{
    if (text.isEmpty())
        return base;
    // For "FOG" the needle is "fog", which finds "Soft Fog"; blanks count, so "fog " does not.
    const QString needle = text.toLower();
    QList<AddonModelPtr> found;
    for (const AddonModelPtr& addon : base)
        if (addon->getLocalizedName(languageCode).toLower().contains(needle))
            found.append(addon);
    return found;
}

void AddonController::clearData()
{
    // The base lists have to go too: a later search would otherwise bring their entries back.
    addons.clear();
    favoriteAddons.clear();
    allAddons.clear();
    allFavoriteAddons.clear();
}

void AddonController::replaceShownAddon(const AddonModelPtr& fetched)
{
    if (!fetched || !fetched->id)
        return;
    for (qsizetype i = 0; i < addons.size(); ++i) {
        if (addons.at(i)->id == fetched->id) {
            addons.replace(i, fetched);
            return;
        }
    }
}

bool AddonController::areAddonListsEqual(const QList<AddonModelPtr>& a, const QList<AddonModelPtr>& b)
{
    if (a.size() != b.size())
        return false;
    // The position counts, so [A, B] and [B, A] differ. Values are compared through the pointers,
    // since each load builds new records.
    for (qsizetype i = 0; i < a.size(); ++i) {
        const AddonModel& x = *a.at(i);
        const AddonModel& y = *b.at(i);
        if (x.id != y.id || x.isFavoriteAddon != y.isFavoriteAddon || x.beforePreviewUrl != y.beforePreviewUrl ||
            x.afterPreviewUrl != y.afterPreviewUrl || x.imageUrl != y.imageUrl || x.enabled != y.enabled ||
            x.name != y.name)
            return false;
    }
    return true;
}

void AddonController::checkFirstLoginWarning()
{
    KeyValueStore& kv = store();
    const QJsonValue flag = kv.read(kFirstLoginWarningKey);
    if (!flag.isBool() || !flag.toBool())
        return;
    // Removed before the dialog opens, so the notice does not come back even if the user leaves it
    // unanswered.
    kv.remove(kFirstLoginWarningKey);
    const auto& texts = t().previewSetting();
    ZPopupDialogOptions options;
    options.width = kFirstLoginDialogWidth;
    options.secondaryText = texts.later();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { ZFullScreenLoader::closeDialog(dialog); };
    // The callback captures the container and not the controller, so pressing the button does not
    // depend on the controller still living; the container must outlive the dialog.
    ZFullScreenLoader::openPopupDialog(
        nullptr,
        [&container = m_container](const ZDialogRef& dialog) {
            ZFullScreenLoader::closeDialog(dialog);
            SidebarController::instance(container).menuOnTap(ZRoutes::previewSetting);
        },
        texts.goToSetting(), QVariant(texts.initialCacheWarningMessage()), texts.initialCacheWarningTitle(), options);
}

} // namespace zarvi
