#pragma once
#include "core/observable.h"
#ifndef Q_MOC_RUN
#include "core/request_scope.h"
#endif
#include "features/services/loading_messages/loading_messages_data.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class HttpClient;
class KeyValueStore;
class ServiceContainer;

// The typed-out messages of the processing overlay: the service's set,
// fetched once per run, the last good set kept in the key-value store for
// the next start, and one ticker per image so that an overlay rebuilt later
// continues where it was.
class LoadingMessageService : public QObject {
    Q_OBJECT
public:
    static inline const QString kCacheKey = QStringLiteral("cached_loading_messages_raw_json");
    static inline const QString kPath = QStringLiteral("loading-messages");

    // The run's service: the run's REST client and key-value store.
    static LoadingMessageService& instance();
    // `store` null: the KeyValueStore of `container` at each use.
    explicit LoadingMessageService(ServiceContainer& container, HttpClient* client = nullptr,
                                   KeyValueStore* store = nullptr, QObject* parent = nullptr);
    // Over `store` itself, with no container.
    explicit LoadingMessageService(KeyValueStore& store, HttpClient* client = nullptr, QObject* parent = nullptr);
    ~LoadingMessageService() override;

    // Loads the cached set at once, then fetches the service's.
    QCoro::Task<> init();
    // Never fails; a failure keeps the current set.
    QCoro::Task<> fetchFromRemote();

    const LoadingMessagesData& data() const { return m_messagesData.value(); }
    Observable<LoadingMessagesData>& messagesData() { return m_messagesData; }

    // The ticker stored under the trimmed key (made with `startTime`, else
    // now, when there is none); a blank key gives a fresh ticker, not stored.
    LoadingTickerPtr getOrCreateTicker(const std::optional<QString>& key,
                                       const std::optional<QDateTime>& startTime = std::nullopt);
    QHash<QString, LoadingTickerPtr>& tickers() { return m_tickers; }
    // Drops the tickers of a finished process's images.
    void removeTickers(const QStringList& imageKeys);

    bool isFetching() const { return m_fetching; }

private:
    HttpClient& client() const;
    KeyValueStore& store() const;
    void loadFromCache();

    ServiceContainer* m_container = nullptr;
    QPointer<HttpClient> m_client;
    KeyValueStore* m_store;
    Observable<LoadingMessagesData> m_messagesData;
    QHash<QString, LoadingTickerPtr> m_tickers;
    bool m_fetching = false;
#ifndef Q_MOC_RUN
    // The remote fetch; it never resumes into the service after it went.
    RequestScope m_scope;
#endif
};

} // namespace zarvi
