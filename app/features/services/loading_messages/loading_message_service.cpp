/*
 * Keeps the current message set and the tickers that hold each image's place in it. A set arrives
 * by two paths that both end in m_messagesData: the copy in the key-value store, and the remote
 * reply, which replaces it only when the version differs or no messages are loaded. init() runs
 * them in that order, so the fetch has a cached version to compare with. Standard exceptions on
 * either path are logged and not passed on. Tickers don't depend on the set and stay in their map
 * until removed by key.
 */
#include "features/services/loading_messages/loading_message_service.h"

#include "core/clock.h"
#include "core/service_container.h"
#include "utils/network/http_client.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/storage/key_value_store.h"

#include <QJsonArray>

namespace zarvi {

LoadingMessageService& LoadingMessageService::instance()
{
    // Allocated once and never deleted, so its destructor doesn't run during static destruction at
    // exit.
    static LoadingMessageService* service = new LoadingMessageService(KeyValueStore::instance()); // for the run
    return *service;
}

LoadingMessageService::LoadingMessageService(ServiceContainer& container, HttpClient* client, KeyValueStore* store,
                                             QObject* parent)
    : QObject(parent), m_container(&container), m_client(client), m_store(store)
{
}

LoadingMessageService::LoadingMessageService(KeyValueStore& store, HttpClient* client, QObject* parent)
    : QObject(parent), m_client(client), m_store(&store)
{
}

LoadingMessageService::~LoadingMessageService() = default;

HttpClient& LoadingMessageService::client() const
{
    // The QPointer turns null when its client is destroyed, so a client that has gone falls back
    // to the run's one just like a client never given.
    return m_client ? *m_client : HttpClient::instance();
}

KeyValueStore& LoadingMessageService::store() const
{
    // One constructor always sets m_container and the other always sets m_store, so the branch for
    // a null store has a container to ask.
    return m_store ? *m_store : m_container->find<KeyValueStore>();
}

QCoro::Task<> LoadingMessageService::init()
{
    loadFromCache();
    co_await fetchFromRemote();
}

void LoadingMessageService::loadFromCache()
{
    // fromJson() throws when a number member has another type. Caught here, such a cache entry
    // leaves the set as it was, and init() still goes on to the fetch.
    try {
        const QJsonValue cached = store().read(kCacheKey);
        if (!cached.isObject() || cached.toObject().isEmpty())
            return;
        LoadingMessagesData parsed = LoadingMessagesData::fromJson(cached.toObject());
        if (parsed.messages.isEmpty())
            return;
        // Version and count are copied first because the move below empties `parsed`.
        const QString version = parsed.version;
        const qsizetype count = parsed.messages.size();
        m_messagesData.set(std::move(parsed));
        lifecycleDebug(QStringLiteral("[LoadingMessageService] Loaded cached messages (version ") + version +
                       QStringLiteral(", ") + QString::number(count) + QStringLiteral(" messages)"));
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("[LoadingMessageService] Error reading cached loading messages: ") +
                       QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> LoadingMessageService::fetchFromRemote()
{
    // A second call returns at once without waiting for the running fetch, so its end doesn't mean
    // that a new set has arrived.
    if (m_fetching)
        co_return;
    m_fetching = true;
    try {
        RequestOptions options;
        options.authorize = false;
        options.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
        // Accepts statuses up to 499, while the test below takes only 200; an accepted 404
        // therefore changes nothing.
        options.validateStatus = [](int status) { return status <= 499; };
        const HttpResponse response = co_await m_scope.whileOpen([&] { return client().get(kPath, options); });
        const QJsonObject body = response.data.toObject();
        // "success" must be the JSON value true; a 1 or the text "true" makes the reply unusable.
        const bool usable =
            response.status == 200 && response.data.isObject() && body.value(QStringLiteral("success")).isBool() &&
            body.value(QStringLiteral("success")).toBool() && body.value(QStringLiteral("data")).isObject();
        if (usable) {
            const QJsonObject data = body.value(QStringLiteral("data")).toObject();
            const QString version = LoadingMessagesData::versionOf(data);
            const QJsonValue messages = data.value(QStringLiteral("messages"));
            // versionOf() gives "empty" for a missing or null version too, so a set without a
            // version never replaces the current one.
            if (version == QLatin1String("empty") || !messages.isArray() || messages.toArray().isEmpty()) {
                lifecycleDebug(QStringLiteral(
                    "[LoadingMessageService] Remote returned empty version/messages, keeping current cache"));
            } else if (version == this->data().version && !this->data().messages.isEmpty()) {
                lifecycleDebug(QStringLiteral("[LoadingMessageService] Loading messages version matches current (") +
                               version + QLatin1Char(')'));
            } else {
                LoadingMessagesData parsed = LoadingMessagesData::fromJson(data);
                // Can be empty although the array was not: messages of unknown phases are dropped
                // while parsing. The current set and the cache then stay.
                if (!parsed.messages.isEmpty()) {
                    const qsizetype count = parsed.messages.size();
                    // Set before the write, so a failed flush still leaves the new set in use for
                    // this run. The cache gets the raw `data`, not the parsed form, and the next
                    // start parses it again.
                    m_messagesData.set(std::move(parsed));
                    store().write(kCacheKey, data);
                    if (!store().flush())
                        throw std::runtime_error("the key-value store could not be written");
                    lifecycleDebug(QStringLiteral("[LoadingMessageService] Updated cache from API: version ") +
                                   version + QStringLiteral(" (") + QString::number(count) +
                                   QStringLiteral(" messages)"));
                }
            }
        }
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("[LoadingMessageService] Failed to fetch remote loading messages: ") +
                       QString::fromUtf8(error.what()) + QStringLiteral(" (using cache)"));
    }
    // Reached after success, an unusable reply and a caught exception alike; left true, it would
    // turn every later fetch into a no-op.
    m_fetching = false;
}

LoadingTickerPtr LoadingMessageService::getOrCreateTicker(const std::optional<QString>& key,
                                                          const std::optional<QDateTime>& startTime)
{
    auto make = [&] {
        auto ticker = std::make_shared<LoadingTicker>();
        ticker->startTime = startTime.value_or(Clock::instance().now());
        return ticker;
    };
    const QString trimmed = key ? key->trimmed() : QString();
    if (trimmed.isEmpty())
        return make();
    // A ticker found here keeps its own start time and `startTime` is ignored, so a rebuilt
    // overlay goes on counting. " img1 " and "img1" give the same ticker.
    auto found = m_tickers.find(trimmed);
    if (found != m_tickers.end())
        return found.value();
    LoadingTickerPtr ticker = make();
    m_tickers.insert(trimmed, ticker);
    return ticker;
}

void LoadingMessageService::removeTickers(const QStringList& imageKeys)
{
    for (const QString& key : imageKeys) {
        const QString trimmed = key.trimmed();
        // Trims as getOrCreateTicker() does, or padded keys would miss their entry. An overlay
        // still holding the shared pointer keeps its ticker; the next request for the key makes a
        // new one.
        if (!trimmed.isEmpty())
            m_tickers.remove(trimmed);
    }
}

} // namespace zarvi
