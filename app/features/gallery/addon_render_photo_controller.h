#pragma once
// The state of the rendered-photo gallery: the photos the service rendered
// for the signed-in user, newest first, in pages of 20; a quiet sync of the
// newest page that puts new photos on top and replaces changed ones; the
// automatic refreshes with their 1.5 s throttle; the loading and error
// flags the screens read; the clearing at sign-out; and the
// "[RENDER_PHOTO]" debug lines.
//
// One instance lives from the gallery's first visit (AddonRenderPhotoBinding)
// until sign-out removes it. It follows the connectivity monitor's connected
// flag and the broker's message stream (`RabbitMQHandlerService::
// messageReceived`), also when that service is registered after it.
#include "common/widgets/layout/z_frame_services.h"
#include "core/controller.h"
#include "core/observable.h"
#include "utils/response/render_photo_response.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonRepository;
class NetworkManager;
class RabbitMQHandlerService;
class ServiceContainer;

class AddonRenderPhotoController : public Service, public RenderPhotoRefresh {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr qint64 kAutoRefreshThrottleMs = 1500;
    static constexpr int kShortUrlWhole = 96;
    static constexpr int kShortUrlHead = 48;
    static constexpr int kShortUrlTail = 24;

    struct Options {
        // The service's add-on calls; unset: the container's AddonRepository,
        // looked up at each request (sign-out replaces it).
        std::function<AddonRepository&()> repository;
    };

    // `container` is the one it is registered in: the connectivity monitor
    // and the broker's message service are followed there.
    explicit AddonRenderPhotoController(ServiceContainer& container, Options options = {});
    ~AddonRenderPhotoController() override;

    // The instance registered in `container`, or none.
    static AddonRenderPhotoController* find(ServiceContainer& container);
    // Registers the gallery's state in `container` permanently, when
    // absent, and makes it the sidebar's RenderPhotoRefresh there.
    static AddonRenderPhotoController& ensureRegistered(ServiceContainer& container);
    // Sign-out: clears the list of the instance registered in `container`
    // and removes it.
    static void clearRegistered(ServiceContainer& container);

    // ---- state the screens read
    ObservableList<RenderPhotoModel> photos;
    Observable<bool> isLoading{false};
    Observable<bool> isRefreshing{false};
    Observable<bool> isAutoRefreshing{false};
    Observable<bool> hasMore{true};
    NullableObservable<QString> errorMessage;

    int currentPage() const { return m_currentPage; }
    std::optional<qint64> lastFetchAtMs() const { return m_lastFetchAtMs; }
    std::optional<qint64> lastAutoRefreshAtMs() const { return m_lastAutoRefreshAtMs; }
    bool isFollowingMessageStream() const;
    // A job message arrived while a fetch or an automatic refresh ran: one
    // forced sync follows when that ends, so a job that finished meanwhile
    // is not missed.
    bool hasPendingJobSync() const { return m_jobSyncPending; }

    bool isScreenLoading() const;
    bool hasLoadError() const;

    // ---- operations
    // One page; with `reset` the list becomes that page.
    QCoro::Task<> fetchRenderPhotos(int page, bool reset = false);
    QCoro::Task<> loadFirstPage();
    // The next page, unless a fetch or an automatic refresh runs or no
    // further page may exist.
    QCoro::Task<> loadNextPage();
    // A full reload from page 1.
    QCoro::Task<> refresh();
    // The throttled refresh: a quiet sync of the newest page when photos are
    // listed, else the first page. Skipped while a fetch or an automatic
    // refresh runs, and (unless forced) within 1.5 s of the previous start.
    QCoro::Task<> runAutoRefresh(bool force = false);
    // RenderPhotoRefresh: the same, not awaited.
    void autoRefreshOnEnter(bool force = false) override;
    void clearData();

    // ---- identity of photos
    static bool isSamePhoto(const RenderPhotoModel& a, const RenderPhotoModel& b);
    static QList<RenderPhotoModel> deduplicate(const QList<RenderPhotoModel>& photos);
    static bool areListsEqual(const QList<RenderPhotoModel>& a, const QList<RenderPhotoModel>& b);
    // The latest copy of a photo in `gallery`'s list (by uuid, else by
    // result address), else the photo itself (also without a gallery).
    static RenderPhotoModel resolveLatestRenderPhoto(const AddonRenderPhotoController* gallery,
                                                     const RenderPhotoModel& photo);

    // ---- debug lines
    static QString shortUrl(const QString& url);
    static QStringList renderPhotoDataLines(const RenderPhotoModel& photo);
    static QStringList renderPhotoDataBlock(const RenderPhotoModel& photo, const QString& label);
    static QStringList listFetchedLines(const QList<RenderPhotoModel>& photos);
    // `gallery`: whose latest copy of the photo the lines describe.
    static QStringList selectionLines(const AddonRenderPhotoController* gallery, std::optional<int> galleryLength,
                                      std::optional<int> index, const RenderPhotoModel& photo, const QString& source,
                                      const std::optional<QString>& previousUuid = std::nullopt,
                                      std::optional<bool> shiftSelect = std::nullopt,
                                      std::optional<bool> multiSelect = std::nullopt);
    static void logRenderPhotoListFetched(const QList<RenderPhotoModel>& photos);
    static void logRenderPhotoData(const RenderPhotoModel& photo, const QString& label);
    static void logRenderPhotoSelection(const AddonRenderPhotoController* gallery, std::optional<int> galleryLength,
                                        std::optional<int> index, const RenderPhotoModel& photo, const QString& source,
                                        const std::optional<QString>& previousUuid = std::nullopt,
                                        std::optional<bool> shiftSelect = std::nullopt,
                                        std::optional<bool> multiSelect = std::nullopt);

protected:
    void onInit() override;
    void onClose() override;

private:
    // What a reply must still match to be applied: the session (raised by
    // clearData) and, for fetches, the list's reset (raised by each reset).
    struct Ticket {
        quint64 session;
        quint64 reset;
    };
    Ticket ticket() const { return {m_session, m_reset}; }
    bool isCurrent(Ticket ticket) const { return ticket.session == m_session && ticket.reset == m_reset; }

    QCoro::Task<> syncNewestPhotos();
    AddonRepository& repository();
    bool isConnected();
    void followConnectivity();
    void onConnectedChanged();
    void followMessageStream();
    void setPhotosFromLoaded();
    void onJobMessage();
    void runPendingJobSync();

    ServiceContainer& m_container;
    Options m_options;
    QList<RenderPhotoModel> m_loadedPhotos;
    int m_currentPage = 1;
    std::optional<qint64> m_lastFetchAtMs;
    std::optional<qint64> m_lastAutoRefreshAtMs;
    quint64 m_session = 0;
    quint64 m_reset = 0;
    bool m_jobSyncPending = false;

    QPointer<NetworkManager> m_network;
    QMetaObject::Connection m_connectedSubscription;
    QMetaObject::Connection m_networkClosedSubscription;
    bool m_lastConnected = true;

    QPointer<RabbitMQHandlerService> m_messageSource;
    QMetaObject::Connection m_jobMessageSubscription;
    QMetaObject::Connection m_registrationSubscription;
};

} // namespace zarvi
