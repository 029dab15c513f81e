#pragma once
// The one state holder of the add-on catalogue: the list of add-ons from the
// service, the user's favourites, a filtered copy of each for the two search
// fields, the favourite toggle, and whether the first load runs or failed.
// Once after a sign-up it shows the notice about the storage policy of
// rendered photos. The catalogue screens drive it, sign-out empties it.
#include "common/widgets/layout/z_frame_services.h"
#include "core/controller.h"
#include "core/observable.h"
#include "data/models/addon_model.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QMetaType>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonRepository;
class ServiceContainer;
class KeyValueStore;

// Catalogue records are shared: the same record sits in every list that
// holds the add-on, so a flipped favourite flag shows in each.
using AddonModelPtr = std::shared_ptr<AddonModel>;

class AddonController : public Controller, public CatalogueRefresh {
    Q_OBJECT
public:
    static constexpr qint64 kThrottleMs = 1500;
    static constexpr int kSearchMaxLength = 50;
    static inline const QString kFirstLoginWarningKey = QStringLiteral("SHOW_FIRST_LOGIN_WARNING");
    static constexpr int kFirstLoginDialogWidth = 480;

    // Collaborators; every unset one is the application's own.
    struct Options {
        // The container's AddonRepository, looked up at each call (sign-out
        // replaces it), when null.
        AddonRepository* repository = nullptr;
        // The connected flag followed for reloads; the registered
        // NetworkManager's when null (none: the repositories' reading).
        Observable<bool>* connectedFlag = nullptr;
        // The session's key-value store (first-sign-in notice); the session
        // state's store, else the container's, when null.
        KeyValueStore* store = nullptr;
        // True while a sign-out runs; the session state's when unset.
        std::function<bool()> isSigningOut;
        // The signed-in user's id; Repositories::currentUserId when unset.
        std::function<std::optional<QString>()> currentUserId;
    };

    // `container` is the one it is registered in: the session state and the
    // connectivity monitor it follows are found there.
    explicit AddonController(ServiceContainer& container, QObject* parent = nullptr);
    AddonController(ServiceContainer& container, Options options, QObject* parent = nullptr);
    ~AddonController() override;

    // ---- state
    ObservableList<AddonModelPtr> addons; // what the catalogue grid shows
    ObservableList<AddonModelPtr> favoriteAddons; // what the favourites grid shows
    QList<AddonModelPtr> allAddons; // enabled add-ons of the last accepted load
    QList<AddonModelPtr> allFavoriteAddons; // the favourites among them, same order
    // The add-ons that name things (a photo's add-on, a prompt's): the whole
    // last load, which a search does not narrow; before any load, what the
    // grid shows.
    QList<AddonModelPtr> namingCatalogue() const { return allAddons.isEmpty() ? addons.values() : allAddons; }
    Observable<bool> isLoading{false};
    Observable<bool> isRefreshing{false};
    NullableObservable<QString> errorText;
    // The two search fields (their editors bind to these) and their mirrors.
    Observable<QString> searchField;
    Observable<QString> favoriteSearchField;
    Observable<QString> searchText;
    Observable<QString> favoriteSearchText;
    std::optional<QDateTime> lastLoadStart;
    bool loadInFlight = false;

    bool isInitialLoading() const;
    bool hasLoadError() const;
    // The container it is registered in (its screens find the session and
    // the connectivity monitor there).
    ServiceContainer& container() const { return m_container; }

    // ---- actions
    // Loads the catalogue; completes when the load ended or was skipped.
    // Never fails.
    QCoro::Task<> refreshAddons(bool force);
    // An unforced load, not awaited (the sidebar's refresh).
    void refreshAddons() override;
    // The retry of the error view: a forced load shown as busy.
    QCoro::Task<> refresh();
    // Flips the favourite of `addon` for the signed-in user, then reloads
    // (unforced). Failures are only logged.
    QCoro::Task<> toggleFavorite(AddonModelPtr addon);
    void searchQuery(const QString& text);
    void searchFavoriteQuery(const QString& text);
    void clearData();
    // The record fetched when an add-on is opened takes the place of the
    // first shown add-on of the same id (the base list keeps the old one).
    void replaceShownAddon(const AddonModelPtr& fetched);

    // The repository it loads through (the grid fetches details with it).
    AddonRepository& catalogueRepository() const { return repository(); }

    // The list test of a load: same length, and index by index the same id,
    // favourite flag, preview addresses, picture address, enabled flag and name.
    static bool areAddonListsEqual(const QList<AddonModelPtr>& a, const QList<AddonModelPtr>& b);
    // The entries of `base` whose name in `languageCode` contains `text`
    // (both lower-cased, nothing else normalised); all of them for "".
    static QList<AddonModelPtr> filterByName(const QList<AddonModelPtr>& base, const QString& text,
                                             const QString& languageCode);

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    QCoro::Task<> load(bool force);
    QCoro::Task<> runForcedRefresh();
    void checkFirstLoginWarning();
    // The favourites kept in step with the flags of the catalogue's records.
    void syncFavoritesFromFlags();
    AddonRepository& repository() const;
    KeyValueStore& store() const;
    bool connectedNow() const;
    bool signingOut() const;
    std::optional<QString> userId() const;

    ServiceContainer& m_container;
    Options m_options;
    QMetaObject::Connection m_connectedWatch;
    QList<QMetaObject::Connection> m_mirrors;
};

} // namespace zarvi

Q_DECLARE_METATYPE(zarvi::AddonModelPtr)
