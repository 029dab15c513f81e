#pragma once
// The catalogue's state holder against the local photo service: the
// service-call fixture (own client, token store, fake clock, recorded
// hooks) plus a database for the favourites and a state holder whose
// connection flag, signed-in user and sign-out flag the test sets.
#include "core/navigator.h"
#include "core/observable.h"
#include "data/local/database.h"
#include "features/catalogue/addon_controller.h"
#include "routes/z_route_observers.h"
#include "tests/service_calls/service_calls_fixture.h"

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace zarvi::test {

class CatalogueTest : public ServiceCallsTest {
protected:
    static inline const QString kListPath = QStringLiteral("ai-addons/list-addons");

    void SetUp() override;
    void TearDown() override;

    // A window with a navigator over plain pages named like the routes
    // (`pages` replaces some), opened at `initial`.
    Navigator& startNavigator(const QString& initial = {}, int width = 1440, int height = 900);
    QHash<QString, std::function<QWidget*()>> pages;
    QStringList routeNames() const;
    // Registers the state holder (its init hook runs, and so its first load).
    AddonController& startController();
    // Starts a task without waiting for it.
    std::shared_ptr<CallOutcome<bool>> begin(QCoro::Task<> task)
    {
        return start([](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)));
    }
    // Runs one load to its end (real I/O).
    void load(bool force = false);
    // Settles queued work (no time passes on the clock).
    static void settle();
    int listRequests() const;
    // Notifications shown so far (after their 100 ms on the clock).
    QStringList notificationTexts();
    QStringList keys(const QList<AddonModelPtr>& list) const;
    QStringList shownKeys() const { return keys(controller->addons.values()); }
    QStringList shownFavouriteKeys() const { return keys(controller->favoriteAddons.values()); }
    AddonModelPtr shown(const QString& key) const;

    Observable<bool> online{true};
    bool signingOutFlag = false;
    std::shared_ptr<db::Database> database;
    AddonController* controller = nullptr;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    // The application's observers (the sidebar follows the routes).
    std::unique_ptr<ZRouteObservers> observers;
};

} // namespace zarvi::test
