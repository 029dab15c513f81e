#pragma once
// Shared set-up of the frame tests: the theme, English texts, a private
// key-value store, recorded dialog and session hooks, and a navigator over
// plain pages named like the application's routes.
#include "common/widgets/layout/z_frame_services.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "routes/z_route_observers.h"
#include "tests/support/temp_dir.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace zarvi::test {

// What the dialog and session hooks were asked.
struct HookLog {
    bool signingOut = false;
    bool aiWork = false; // shouldWarnBeforeLeave(false)
    bool exportWork = false; // adds to shouldWarnBeforeLeave(true)
    QStringList dialogs; // "ai", "export", "logout"
    std::optional<QString> secondaryText;
    std::optional<bool> cancelExportQueue;
    std::function<void()> pendingLeave; // the action of the last dialog
    int logouts = 0;
    int taskManagerOpened = 0;
    QString photoUrl;
};

// Page data refreshes, recorded.
struct RefreshLog {
    int addons = 0;
    QList<bool> renderPhoto; // the force flag of each call
    int profile = 0;
    int clearSelection = 0;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A navigator over plain pages named like the routes, in a window of
    // `width`; opens `initial` above the home page.
    Navigator& startNavigator(const QString& initial, int width = 1440, int height = 860);
    // Replaces the page builder of a route (before startNavigator).
    void setPage(const QString& route, std::function<QWidget*()> page) { m_pages[route] = std::move(page); }
    // The page refreshes and the workspace selection, recorded, in `container`.
    void registerRefreshRecorders(ServiceContainer& container = ServiceContainer::instance());
    // Runs queued work and the "after next frame" tasks.
    static void settle();

    HookLog hooks;
    RefreshLog refreshes;
    TempDir storeDir;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;

private:
    QHash<QString, std::function<QWidget*()>> m_pages;
    std::unique_ptr<ZRouteObservers> m_observers;
};

} // namespace zarvi::test
