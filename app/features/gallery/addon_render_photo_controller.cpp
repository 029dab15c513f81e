/*
 * Loads the gallery's rendered photos page by page and keeps them current. m_loadedPhotos is the
 * working list that replies are merged into, and photos is the observed list the views show,
 * assigned from it when something differs. Full reloads and paging run through fetchRenderPhotos,
 * while quiet updates merge page 1 in syncNewestPhotos. A returning connection or a broker message
 * starts a reload, and a message that arrives during a load is held until the load ends. Tickets
 * and the session count keep outdated replies from touching the lists.
 */
#include "features/gallery/addon_render_photo_controller.h"

#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "utils/amqp/rabbit_mq_handler_service.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/request_error.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/lifecycle_prompts.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>
#include <exception>

Q_LOGGING_CATEGORY(lcRenderPhoto, "zarvi.gallery")

namespace zarvi {

namespace {

const QString kControllerTag = QStringLiteral("--- [ADDON RENDER PHOTO CONTROLLER] ");

void debugLines(const QStringList& lines)
{
    // The lines go out as one log message, so other output cannot fall between them. With the
    // category switched off the joining is skipped, but the callers have built the lines by then.
    qCDebug(lcRenderPhoto).noquote() << lines.join(QLatin1Char('\n'));
}

void debugLine(const QString& line)
{
    qCDebug(lcRenderPhoto).noquote() << line;
}

// The text of a failure its callers caught as a std::exception.
QString failureText(std::exception_ptr failure)
{
    // Rethrowing lets the handlers pick the text by type. The first matching handler wins, so
    // std::exception has to stay last; before the others it would also take those derived from it.
    try {
        std::rethrow_exception(failure);
    } catch (const ServiceError& e) {
        return e.message();
    } catch (const RequestError& e) {
        return e.message();
    } catch (const ZExceptions& e) {
        return e.message;
    } catch (const ZApiException& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// The key of the paging appends: the uuid, else the result address.
QString pagingKey(const RenderPhotoModel& photo)
{
    return photo.uuid.isEmpty() ? photo.imageUrl : photo.uuid;
}

bool hasChanged(const RenderPhotoModel& listed, const RenderPhotoModel& fresh)
{
    // Only these three fields count as a change. A photo whose prompt alone differs is treated as
    // unchanged and is not replaced in the list.
    return listed.status != fresh.status || listed.imageUrl != fresh.imageUrl || listed.updatedAt != fresh.updatedAt;
}

// The same photos in the same order, none of them changed: assigning the
// one to the other would rebuild the grid for nothing.
bool isUnchanged(const QList<RenderPhotoModel>& a, const QList<RenderPhotoModel>& b)
{
    // This also ensures equal lengths, which the index loop below relies on when it reads b.
    if (!AddonRenderPhotoController::areListsEqual(a, b))
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (hasChanged(a.at(i), b.at(i)))
            return false;
    return true;
}

QString valueLine(const QString& key, const std::optional<QString>& value)
{
    // Null, blank and filled values stay distinguishable in the log: "prompt: (null)", "prompt:
    // (empty)" and "prompt: sunset" for a value of " sunset ".
    if (!value)
        return key + QStringLiteral(": (null)");
    const QString text = value->trimmed();
    if (text.isEmpty())
        return key + QStringLiteral(": (empty)");
    return key + QStringLiteral(": ") + text;
}

QString numberText(double value)
{
    // Fifteen significant digits hide the rounding noise of binary fractions, so the sum of 0.1
    // and 0.2 prints as 0.3, and the format drops trailing zeros.
    return QString::number(value, 'g', 15);
}

std::optional<QString> jsonText(const QJsonValue& value)
{
    // Null and undefined give no value, which valueLine prints as "(null)". Lists and objects
    // become compact JSON, so a setting stays on one log line.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

std::optional<QString> boolText(std::optional<bool> value)
{
    // An unset flag stays unset instead of turning into "false", so the data lines can leave it
    // out.
    if (!value)
        return std::nullopt;
    return *value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// ---------------------------------------------------------------- lifetime

AddonRenderPhotoController::AddonRenderPhotoController(ServiceContainer& container, Options options)
    : m_container(container), m_options(std::move(options))
{
}

AddonRenderPhotoController::~AddonRenderPhotoController()
{
    // Covers a controller destroyed without onClose. After onClose these are empty connections,
    // and disconnecting an empty one does nothing.
    QObject::disconnect(m_connectedSubscription);
    QObject::disconnect(m_networkClosedSubscription);
    QObject::disconnect(m_jobMessageSubscription);
    QObject::disconnect(m_registrationSubscription);
}

AddonRenderPhotoController* AddonRenderPhotoController::find(ServiceContainer& container)
{
    return container.findOrNull<AddonRenderPhotoController>();
}

AddonRenderPhotoController& AddonRenderPhotoController::ensureRegistered(ServiceContainer& container)
{
    // Set on each call, while the controller itself is created only when none is registered, so
    // repeated calls return the same gallery.
    container.alias<RenderPhotoRefresh, AddonRenderPhotoController>();
    if (!container.isRegistered<AddonRenderPhotoController>())
        container.put(new AddonRenderPhotoController(container), true);
    return container.find<AddonRenderPhotoController>();
}

void AddonRenderPhotoController::clearRegistered(ServiceContainer& container)
{
    AddonRenderPhotoController* gallery = container.findOrNull<AddonRenderPhotoController>();
    if (!gallery)
        return;
    // Emptied before it is removed, so views still bound to the lists see them cleared and the
    // raised session count makes replies on their way outdated.
    gallery->clearData();
    container.remove<AddonRenderPhotoController>();
}

void AddonRenderPhotoController::onInit()
{
    followConnectivity();
    followMessageStream();
    // The broker's handler service may be registered after the gallery's
    // first visit (its readiness runs on its own): follow it when it comes.
    m_registrationSubscription = connect(&m_container, &ServiceContainer::registrationChanged, this,
                                         [this] { followMessageStream(); });
    // Loads only when nothing is shown and no fetch has succeeded yet. An empty gallery that was
    // fetched before is not asked for again here.
    if (photos.isEmpty() && !m_lastFetchAtMs)
        autoRefreshOnEnter(false);
}

void AddonRenderPhotoController::onClose()
{
    QObject::disconnect(m_registrationSubscription);
    QObject::disconnect(m_jobMessageSubscription);
    QObject::disconnect(m_connectedSubscription);
    QObject::disconnect(m_networkClosedSubscription);
    // The handles are emptied as well as disconnected, so isFollowingMessageStream reports false
    // after closing.
    m_registrationSubscription = {};
    m_jobMessageSubscription = {};
    m_connectedSubscription = {};
    m_networkClosedSubscription = {};
    m_messageSource.clear();
    m_network.clear();
}

bool AddonRenderPhotoController::isFollowingMessageStream() const
{
    return m_messageSource && bool(m_jobMessageSubscription);
}

AddonRepository& AddonRenderPhotoController::repository()
{
    // A repository given in the options goes before the container's. It is looked up anew for each
    // request instead of being kept.
    return m_options.repository ? m_options.repository() : m_container.find<AddonRepository>();
}

// ---------------------------------------------------------------- followed sources

void AddonRenderPhotoController::followConnectivity()
{
    if (isClosed())
        return;
    NetworkManager* network = m_container.findOrNull<NetworkManager>();
    // isConnected comes through here on each call, so an unchanged monitor must return before its
    // connections are taken down and made again.
    if (network == m_network)
        return;
    QObject::disconnect(m_connectedSubscription);
    QObject::disconnect(m_networkClosedSubscription);
    m_connectedSubscription = {};
    m_networkClosedSubscription = {};
    m_network = network;
    if (!network)
        return;
    // The state at the time of following is the starting point for onConnectedChanged; without it,
    // the first signal would be compared with the previous monitor's last state.
    m_lastConnected = network->connected().value();
    m_connectedSubscription =
        connect(&network->connected(), &ObservableBase::changed, this, [this] { onConnectedChanged(); });
    // The monitor is re-created after a disposal: follow the new one.
    m_networkClosedSubscription = connect(network, &Controller::closed, this, [this] {
        // Queued, so the look-up runs from the event loop after the closing call has returned, and
        // not in the middle of the old monitor's closing.
        QMetaObject::invokeMethod(
            this, [this] { followConnectivity(); }, Qt::QueuedConnection);
    });
}

bool AddonRenderPhotoController::isConnected()
{
    followConnectivity();
    // Without a monitor the gallery counts as connected, so requests are still tried and report
    // their own failure.
    return m_network ? m_network->connected().value() : true;
}

void AddonRenderPhotoController::onConnectedChanged()
{
    if (!m_network)
        return;
    const bool connected = m_network->connected().value();
    // Only the step from offline to online matters, and only if the screen has no photos or shows
    // an error. A connection that returns while a list is shown without an error reloads nothing.
    const bool was = m_lastConnected;
    m_lastConnected = connected;
    if (connected && !was && (photos.isEmpty() || errorMessage.hasValue()))
        launch(refresh());
}

void AddonRenderPhotoController::followMessageStream()
{
    if (isClosed())
        return;
    // Never creates the service: only one that is there is followed.
    RabbitMQHandlerService* source =
        m_container.isRegistered<RabbitMQHandlerService>() && m_container.hasInstance<RabbitMQHandlerService>()
            ? m_container.findOrNull<RabbitMQHandlerService>()
            : nullptr;
    // Any registration in the container leads here, most of them probably of other services, so an
    // unchanged source keeps its connection.
    if (source == m_messageSource && (source == nullptr || m_jobMessageSubscription))
        return;
    QObject::disconnect(m_jobMessageSubscription);
    m_jobMessageSubscription = {};
    m_messageSource = source;
    if (source)
        m_jobMessageSubscription = connect(source, &RabbitMQHandlerService::messageReceived, this,
                                           [this](const QJsonValue&) { onJobMessage(); });
}

void AddonRenderPhotoController::onJobMessage()
{
    // The message's content is not used; it only says that the list may be out of date. However
    // many messages arrive during a load, the one flag leads to a single sync afterwards.
    if (isLoading.value() || isAutoRefreshing.value()) {
        m_jobSyncPending = true;
        return;
    }
    autoRefreshOnEnter(true);
}

void AddonRenderPhotoController::runPendingJobSync()
{
    // Called at the end of each kind of load. When fetchRenderPhotos runs inside a refresh,
    // isAutoRefreshing is still set, so the call made there does nothing and the one at the end of
    // the outer refresh starts the sync.
    if (!m_jobSyncPending || isLoading.value() || isAutoRefreshing.value() || isClosed())
        return;
    // Cleared before the sync starts, so a message arriving during that sync can set it again.
    m_jobSyncPending = false;
    autoRefreshOnEnter(true);
}

// ---------------------------------------------------------------- derived state

bool AddonRenderPhotoController::isScreenLoading() const
{
    // Once photos are listed, a reload runs behind them and the screen does not count as loading.
    return photos.isEmpty() && (isLoading.value() || isAutoRefreshing.value());
}

bool AddonRenderPhotoController::hasLoadError() const
{
    // An error stays visible during a pulled refresh, matching fetchRenderPhotos, which keeps the
    // old message while isRefreshing is set. During any other load it is hidden.
    return errorMessage.hasValue() && photos.isEmpty() && (!isLoading.value() || isRefreshing.value());
}

void AddonRenderPhotoController::setPhotosFromLoaded()
{
    photos.assign(m_loadedPhotos);
}

// ---------------------------------------------------------------- loading

QCoro::Task<> AddonRenderPhotoController::fetchRenderPhotos(int page, bool reset)
{
    if (!isConnected()) {
        const QString offline = t().general().noInternetConnection();
        errorMessage.set(offline);
        // Nothing was asked for: the next page stays the next one.
        if (!reset && page > 1 && m_currentPage == page)
            m_currentPage = qMax(1, page - 1);
        // loadNextPage has already set isLoading and refresh has set isRefreshing before coming
        // here, so leaving early has to clear both or later loads would be refused.
        isLoading.set(false);
        isRefreshing.set(false);
        if (!photos.isEmpty())
            m_container.find<LifecyclePrompts>().customToast(offline);
        co_return;
    }
    isLoading.set(true);
    if (!isRefreshing.value())
        errorMessage.clear();
    if (reset) {
        // A reset goes back to page 1 and assumes more pages until the reply shows otherwise.
        m_currentPage = 1;
        hasMore.set(true);
        ++m_reset; // an older fetch still on its way is dropped
    }
    // Taken after the reset count was raised; taken earlier, this fetch would find its own ticket
    // outdated and drop its reply.
    const Ticket mine = ticket();

    QList<RenderPhotoModel> reply;
    // The failure is kept as text and handled after the ticket check, so an outdated request
    // changes neither the list nor the error message.
    std::optional<QString> failure;
    try {
        auto fetching = whileOpen([&] { return repository().getRenderPhotos(page); });
        reply = co_await fetching;
    } catch (const std::exception&) {
        // The list request refused, unanswered or of the wrong shape: shown
        // below as the list's error.
        failure = failureText(std::current_exception());
    }
    // Signed out, or the list was reset, while the reply was on its way.
    if (!isCurrent(mine))
        co_return;

    if (!failure) {
        const bool full = reply.size() >= kPageSize; // counted before deduplication
        if (reset) {
            const QList<RenderPhotoModel> first = deduplicate(reply);
            // Two comparisons are needed because refresh empties m_loadedPhotos but leaves photos
            // on screen. The first brings the working list up to date, the second spares the grid
            // a rebuild when the reloaded page equals what is already shown.
            if (!isUnchanged(first, m_loadedPhotos))
                m_loadedPhotos = first;
            // Also an empty first page replaces what a full reload left on
            // screen.
            if (!isUnchanged(m_loadedPhotos, photos.values()))
                setPhotosFromLoaded();
            m_currentPage = 1;
        } else {
            // A photo can come back on the next page when newer ones pushed it down between two
            // requests. With u1 and u2 listed and a reply of u2 and u3, only u3 is appended.
            QSet<QString> keys;
            for (const RenderPhotoModel& listed : m_loadedPhotos) {
                const QString key = pagingKey(listed);
                if (!key.isEmpty())
                    keys.insert(key);
            }
            for (const RenderPhotoModel& photo : reply) {
                const QString key = pagingKey(photo);
                // A photo with neither uuid nor address cannot be compared by key and is appended
                // as it is. Keys are also added while appending, so repeats within the reply are
                // dropped too.
                if (!key.isEmpty()) {
                    if (keys.contains(key))
                        continue;
                    keys.insert(key);
                }
                m_loadedPhotos.append(photo);
            }
            if (!isUnchanged(m_loadedPhotos, photos.values()))
                setPhotosFromLoaded();
        }
        hasMore.set(full);
        if (reset || page == 1)
            logRenderPhotoListFetched(photos.values());
        m_lastFetchAtMs = Clock::instance().monotonicMs();
        errorMessage.clear();
    } else {
        // loadNextPage raised the page before asking. If page 3 fails, the number goes from 3 back
        // to 2, and the next call raises it to 3 again.
        if (!reset && page > 1)
            m_currentPage = qMax(1, m_currentPage - 1); // the same page is asked for next time
        errorMessage.set(*failure);
        debugLine(kControllerTag + QStringLiteral("fetchRenderPhotos error: ") + *failure);
        // With an empty list the error is shown in place of the photos through hasLoadError, so a
        // popup appears only when photos cover it. The connection is checked again because it may
        // have dropped during the request.
        if (!photos.isEmpty()) {
            LifecyclePrompts& prompts = m_container.find<LifecyclePrompts>();
            if (!isConnected())
                prompts.customToast(t().general().noInternetConnection());
            else if (NetworkManager::isConnectionError(failure->toLower()))
                prompts.errorSnackBar(t().error().general().title(), t().general().connectionError());
            else
                prompts.errorSnackBar(t().error().general().title(), *failure);
        }
    }
    // Both flags have to be down before the held sync is tried, since runPendingJobSync returns
    // while isLoading is set.
    isLoading.set(false);
    isRefreshing.set(false);
    runPendingJobSync();
}

QCoro::Task<> AddonRenderPhotoController::loadFirstPage()
{
    co_await fetchRenderPhotos(1, true);
}

QCoro::Task<> AddonRenderPhotoController::loadNextPage()
{
    if (isLoading.value() || isAutoRefreshing.value() || !hasMore.value())
        co_return;
    // Set before the fetch starts, so a second call from further scrolling returns at the check
    // above and cannot raise the page twice.
    isLoading.set(true);
    ++m_currentPage;
    co_await fetchRenderPhotos(m_currentPage);
}

QCoro::Task<> AddonRenderPhotoController::refresh()
{
    // isRefreshing keeps an earlier error visible during the fetch, and isAutoRefreshing holds
    // back paging and syncs. Only the working list is emptied; photos stays, so the grid does not
    // go blank while the reply is awaited.
    isRefreshing.set(true);
    isAutoRefreshing.set(true);
    m_loadedPhotos.clear();
    m_currentPage = 1;
    hasMore.set(true);
    // If clearData ran during the wait, it has already lowered the flags, and a load of the new
    // session may have raised them again. The comparison below keeps this refresh from lowering
    // those.
    const quint64 session = m_session;
    try {
        auto loading = whileOpen(loadFirstPage());
        co_await loading;
    } catch (const std::exception&) {
        // A refresh nobody awaits: its failure is logged, the list stays.
        debugLine(kControllerTag + QStringLiteral("refresh error: ") + failureText(std::current_exception()));
    }
    if (session != m_session)
        co_return;
    isRefreshing.set(false);
    isAutoRefreshing.set(false);
    runPendingJobSync();
}

void AddonRenderPhotoController::autoRefreshOnEnter(bool force)
{
    launch(runAutoRefresh(force));
}

QCoro::Task<> AddonRenderPhotoController::runAutoRefresh(bool force)
{
    if (isLoading.value() || isAutoRefreshing.value())
        co_return;
    const qint64 now = Clock::instance().monotonicMs();
    // An unforced call is dropped until the full interval has passed; at exactly the interval it
    // runs. A forced one, as after a broker message, skips this test but not the check for a
    // running load.
    if (!force && m_lastAutoRefreshAtMs && now - *m_lastAutoRefreshAtMs < kAutoRefreshThrottleMs)
        co_return;
    // Noted at the start, so a refresh that fails also holds back the next unforced one, and so
    // does a forced one.
    m_lastAutoRefreshAtMs = now;
    isAutoRefreshing.set(true);
    const quint64 session = m_session;
    try {
        // With photos loaded, only the newest page is merged in, which keeps the further pages
        // already scrolled to. With an empty working list there is nothing to merge into, so page
        // 1 is loaded in full.
        auto refreshing = whileOpen(!m_loadedPhotos.isEmpty() ? syncNewestPhotos() : loadFirstPage());
        co_await refreshing;
    } catch (const std::exception&) {
        // As the refresh: logged, the list stays.
        debugLine(kControllerTag + QStringLiteral("autoRefreshOnEnter error: ") +
                  failureText(std::current_exception()));
    }
    if (session != m_session)
        co_return;
    isAutoRefreshing.set(false);
    runPendingJobSync();
}

QCoro::Task<> AddonRenderPhotoController::syncNewestPhotos()
{
    // A sync is not something the user asked for, so being offline ends it without an error or a
    // toast.
    if (!isConnected())
        co_return;
    const Ticket mine = ticket();
    QList<RenderPhotoModel> reply;
    try {
        auto fetching = whileOpen([this] { return repository().getRenderPhotos(1); });
        reply = co_await fetching;
    } catch (const std::exception&) {
        // A quiet sync: logged, the list stays.
        debugLine(kControllerTag + QStringLiteral("_syncNewestPhotos error: ") + failureText(std::current_exception()));
        co_return;
    }
    if (!isCurrent(mine))
        co_return;
    const QList<RenderPhotoModel> page = deduplicate(reply);
    // An empty page changes nothing here, unlike in a full reload, where it empties the list.
    if (page.isEmpty())
        co_return;

    // New photos are collected in page order and later put in front. With [C, B, A] loaded and a
    // page of [D, C, B] in which C has changed, D is new, C is replaced where it stands, and the
    // result is [D, C, B, A]. A, which is not on the page, stays.
    QList<RenderPhotoModel> fresh;
    for (const RenderPhotoModel& photo : page) {
        const bool listed = std::any_of(m_loadedPhotos.cbegin(), m_loadedPhotos.cend(),
                                        [&photo](const RenderPhotoModel& other) { return isSamePhoto(photo, other); });
        if (!listed)
            fresh.append(photo);
    }
    bool replaced = false;
    for (const RenderPhotoModel& photo : page) {
        for (RenderPhotoModel& listed : m_loadedPhotos) {
            if (!isSamePhoto(listed, photo))
                continue;
            // Replaced in place, so the photo keeps its position. Unchanged photos are left alone,
            // so a sync that brings nothing new does not rebuild the grid.
            if (hasChanged(listed, photo)) {
                listed = photo;
                replaced = true;
            }
            break;
        }
    }
    // The working list already holds the replaced entries at this point, so this one assignment
    // publishes both kinds of change.
    if (!fresh.isEmpty()) {
        m_loadedPhotos = fresh + m_loadedPhotos;
        setPhotosFromLoaded();
        logRenderPhotoListFetched(photos.values());
    } else if (replaced) {
        setPhotosFromLoaded();
    }
    m_lastFetchAtMs = Clock::instance().monotonicMs();
}

void AddonRenderPhotoController::clearData()
{
    // A reply of the previous session still on its way is dropped, and the
    // flags it would have cleared are cleared now.
    ++m_session;
    // A message held for the previous session must not start a sync in the next one.
    m_jobSyncPending = false;
    m_loadedPhotos.clear();
    photos.clear();
    m_currentPage = 1;
    hasMore.set(true);
    errorMessage.clear();
    m_lastFetchAtMs.reset();
    // Without this, an unforced refresh soon after signing in again would fall within the interval
    // and leave the emptied gallery as it is.
    m_lastAutoRefreshAtMs.reset();
    isLoading.set(false);
    isRefreshing.set(false);
    isAutoRefreshing.set(false);
}

// ---------------------------------------------------------------- identity

bool AddonRenderPhotoController::isSamePhoto(const RenderPhotoModel& a, const RenderPhotoModel& b)
{
    // The first of uuid, id and address that both photos have decides alone. Two photos with
    // different uuids differ even if their addresses agree; if one lacks a uuid and both have id
    // 7, they are the same. With nothing in common to compare the answer is false, so a photo
    // without all three does not even match itself.
    const QString uuidA = a.uuid.trimmed();
    const QString uuidB = b.uuid.trimmed();
    if (!uuidA.isEmpty() && !uuidB.isEmpty())
        return uuidA == uuidB;
    const QString idA = a.id.trimmed();
    const QString idB = b.id.trimmed();
    if (!idA.isEmpty() && !idB.isEmpty())
        return idA == idB;
    const QString urlA = a.imageUrl.trimmed();
    const QString urlB = b.imageUrl.trimmed();
    return !urlA.isEmpty() && !urlB.isEmpty() && urlA == urlB;
}

QList<RenderPhotoModel> AddonRenderPhotoController::deduplicate(const QList<RenderPhotoModel>& photos)
{
    // The first of several equal photos is kept, in the order given. Each photo is compared with
    // those kept so far, which suits single pages better than long lists.
    QList<RenderPhotoModel> kept;
    kept.reserve(photos.size());
    for (const RenderPhotoModel& photo : photos) {
        const bool seen = std::any_of(kept.cbegin(), kept.cend(),
                                      [&photo](const RenderPhotoModel& other) { return isSamePhoto(photo, other); });
        if (!seen)
            kept.append(photo);
    }
    return kept;
}

bool AddonRenderPhotoController::areListsEqual(const QList<RenderPhotoModel>& a, const QList<RenderPhotoModel>& b)
{
    // Compares identity and order only; a photo with a new status still counts as equal, and
    // isUnchanged adds that test.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!isSamePhoto(a.at(i), b.at(i)))
            return false;
    return true;
}

RenderPhotoModel AddonRenderPhotoController::resolveLatestRenderPhoto(const AddonRenderPhotoController* gallery,
                                                                      const RenderPhotoModel& photo)
{
    if (!gallery)
        return photo;
    // The whole list is searched by uuid before the address is tried, so a uuid match further down
    // goes before an address match near the top. The id is not used. Without a match the given
    // photo comes back unchanged.
    const QString uuid = photo.uuid.trimmed();
    if (!uuid.isEmpty())
        for (const RenderPhotoModel& listed : gallery->photos)
            if (listed.uuid.trimmed() == uuid)
                return listed;
    const QString url = photo.imageUrl.trimmed();
    if (!url.isEmpty())
        for (const RenderPhotoModel& listed : gallery->photos)
            if (listed.imageUrl.trimmed() == url)
                return listed;
    return photo;
}

// ---------------------------------------------------------------- debug lines

QString AddonRenderPhotoController::shortUrl(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("(empty)");
    // A text of exactly this length is still shown whole; a longer one keeps its start and end
    // around an ellipsis.
    if (trimmed.size() <= kShortUrlWhole)
        return trimmed;
    return trimmed.left(kShortUrlHead) + QStringLiteral("…") + trimmed.right(kShortUrlTail);
}

QStringList AddonRenderPhotoController::renderPhotoDataLines(const RenderPhotoModel& photo)
{
    QStringList lines{
        valueLine(QStringLiteral("id"), photo.id),
        valueLine(QStringLiteral("uuid"), photo.uuid),
        valueLine(QStringLiteral("image_process_id"), photo.processId),
        valueLine(QStringLiteral("image_origin_id"), photo.originId),
        valueLine(QStringLiteral("fileName"), photo.fileName),
        valueLine(QStringLiteral("status"), photo.status),
        valueLine(QStringLiteral("service_name"), photo.serviceName),
        valueLine(QStringLiteral("image_original_url"), photo.beforeImageUrl),
        valueLine(QStringLiteral("created_at"), photo.createdAt),
        valueLine(QStringLiteral("updated_at"), photo.updatedAt),
        valueLine(QStringLiteral("process_time"),
                  photo.processTime ? std::optional<QString>(numberText(*photo.processTime)) : std::nullopt),
        QStringLiteral("photo_data:"),
    };
    const QString indent = QStringLiteral("  ");
    // Settings that came with the photo are listed with their own keys and end the list. The
    // separate fields below are used only when there are none.
    if (photo.settings && !photo.settings->isEmpty()) {
        for (auto it = photo.settings->constBegin(); it != photo.settings->constEnd(); ++it)
            lines.append(indent + valueLine(it.key(), jsonText(it.value())));
        return lines;
    }
    lines.append(indent + valueLine(QStringLiteral("image_url"), photo.imageUrl));
    // An unset value gets no line at all, while one that is set but blank still shows as
    // "(empty)". The image address above is printed in either case.
    const auto optional = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            lines.append(indent + valueLine(QString::fromLatin1(key), value));
    };
    optional("reference_image_url", photo.referenceImageUrl);
    optional("prompt", photo.prompt);
    optional("template_id",
             photo.templateId ? std::optional<QString>(QString::number(*photo.templateId)) : std::nullopt);
    optional("light_position", photo.lightPosition);
    optional("asian", boolText(photo.asian));
    optional("draw_hair", boolText(photo.drawHair));
    optional("draw_clothing", boolText(photo.drawClothing));
    optional("enhance_background", boolText(photo.enhanceBackground));
    optional("follow_face_details", boolText(photo.followFaceDetails));
    optional("signature", boolText(photo.signature));
    return lines;
}

QStringList AddonRenderPhotoController::renderPhotoDataBlock(const RenderPhotoModel& photo, const QString& label)
{
    // Each data line is indented below this heading, so the nested photo data ends up four spaces
    // in.
    QStringList lines{label.isEmpty() ? QStringLiteral("[RENDER_PHOTO] data")
                                      : QStringLiteral("[RENDER_PHOTO] data (%1)").arg(label)};
    for (const QString& line : renderPhotoDataLines(photo))
        lines.append(QStringLiteral("  ") + line);
    return lines;
}

QStringList AddonRenderPhotoController::listFetchedLines(const QList<RenderPhotoModel>& photos)
{
    // An address of nothing but spaces counts as missing.
    const qsizetype withReference = std::count_if(photos.cbegin(), photos.cend(), [](const RenderPhotoModel& photo) {
        return photo.referenceImageUrl && !photo.referenceImageUrl->trimmed().isEmpty();
    });
    QStringList lines{QStringLiteral("[RENDER_PHOTO] list_fetched count=%1 with_reference_image_url=%2")
                          .arg(photos.size())
                          .arg(withReference)};
    // Only the first photo is written out as a sample, which keeps the output short for long
    // lists; an empty list gives the count line alone.
    if (!photos.isEmpty())
        lines += renderPhotoDataBlock(photos.first(), QStringLiteral("list_sample"));
    return lines;
}

QStringList AddonRenderPhotoController::selectionLines(const AddonRenderPhotoController* gallery,
                                                       std::optional<int> galleryLength, std::optional<int> index,
                                                       const RenderPhotoModel& given, const QString& source,
                                                       const std::optional<QString>& previousUuid,
                                                       std::optional<bool> shiftSelect, std::optional<bool> multiSelect)
{
    // The listed version is logged where there is one, since the photo passed in may be older than
    // the last sync.
    const RenderPhotoModel photo = resolveLatestRenderPhoto(gallery, given);
    QStringList parts{QStringLiteral("[RENDER_PHOTO] select"), QStringLiteral("source=") + source};
    if (index) {
        // Positions are logged counting from one: index 0 in a gallery of 20 reads "index=1/20",
        // or "index=1" when the length is not known.
        QString part = QStringLiteral("index=%1").arg(*index + 1);
        if (galleryLength)
            part += QStringLiteral("/%1").arg(*galleryLength);
        parts.append(part);
    }
    if (previousUuid && !previousUuid->trimmed().isEmpty())
        parts.append(QStringLiteral("prevUuid=") + previousUuid->trimmed());
    // Unset and false look the same in the log; only a true value adds its part.
    if (shiftSelect.value_or(false))
        parts.append(QStringLiteral("shift=true"));
    if (multiSelect.value_or(false))
        parts.append(QStringLiteral("multi=true"));
    parts.append(QStringLiteral("after=") + shortUrl(photo.imageUrl));
    if (photo.beforeImageUrl && !photo.beforeImageUrl->trimmed().isEmpty())
        parts.append(QStringLiteral("before=") + shortUrl(*photo.beforeImageUrl));
    // Printed even without a reference image, then as "(empty)", unlike the address before
    // editing, which is left out when missing.
    parts.append(QStringLiteral("reference_image_url=") + shortUrl(photo.referenceImageUrl.value_or(QString())));
    QStringList lines{parts.join(QStringLiteral(" | "))};
    lines += renderPhotoDataBlock(photo, source);
    return lines;
}

void AddonRenderPhotoController::logRenderPhotoListFetched(const QList<RenderPhotoModel>& photos)
{
    debugLines(listFetchedLines(photos));
}

void AddonRenderPhotoController::logRenderPhotoData(const RenderPhotoModel& photo, const QString& label)
{
    debugLines(renderPhotoDataBlock(photo, label));
}

void AddonRenderPhotoController::logRenderPhotoSelection(const AddonRenderPhotoController* gallery,
                                                         std::optional<int> galleryLength, std::optional<int> index,
                                                         const RenderPhotoModel& photo, const QString& source,
                                                         const std::optional<QString>& previousUuid,
                                                         std::optional<bool> shiftSelect,
                                                         std::optional<bool> multiSelect)
{
    debugLines(selectionLines(gallery, galleryLength, index, photo, source, previousUuid, shiftSelect, multiSelect));
}

} // namespace zarvi
