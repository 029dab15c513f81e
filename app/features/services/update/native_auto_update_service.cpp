/*
 * Passes update checks to the platform's updater, but only while a feed address is set. init()
 * configures the updater and starts a background check, and checkForUpdates() starts one the user
 * asked for; both get the updater from updater() and log its standard exceptions instead of
 * passing them on. The feed source and the updater override are shared by the whole process.
 */
#include "features/services/update/native_auto_update_service.h"

#include "config/app_config.h"
#include "platform/plugins.h"
#include "platform/updater.h"
#include "utils/popups/lifecycle_prompts.h"

#include <QPointer>
#include <stdexcept>

namespace zarvi {

namespace {

std::function<QString()> g_feedSource;
QPointer<platform::Updater> g_updater;
// Tells "no override" from "override since destroyed": in the second case g_updater has become
// null, and updater() throws instead of falling back to the plugin.
bool g_updaterSet = false;

platform::Updater& updater()
{
    platform::Updater* found = g_updaterSet ? g_updater.data() : platform::plugin<platform::Updater>();
    if (!found)
        throw std::runtime_error("the native updater is not registered");
    return *found;
}

} // namespace

void NativeAutoUpdateService::setFeedSource(std::function<QString()> source)
{
    g_feedSource = std::move(source);
}

void NativeAutoUpdateService::setUpdater(platform::Updater* updater)
{
    g_updater = updater;
    g_updaterSet = updater != nullptr;
}

QString NativeAutoUpdateService::feedUrl()
{
    // Trimming makes a feed address of blanks count as no feed in isEnabled().
    return (g_feedSource ? g_feedSource() : AppConfig::instance().appcastFeedUrl()).trimmed();
}

bool NativeAutoUpdateService::isEnabled()
{
    return !feedUrl().isEmpty();
}

QCoro::Task<> NativeAutoUpdateService::init()
{
    if (!isEnabled())
        co_return;
    try {
        const QString address = feedUrl();
        platform::Updater& native = updater();
        // The address and interval are set before the check is started, so that it runs against
        // this feed.
        native.setFeedUrl(address);
        native.setScheduledCheckInterval(kCheckIntervalSeconds);
        native.checkForUpdates(true);
        lifecycleDebug(QStringLiteral("NativeAutoUpdateService: init OK — ") + address);
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("NativeAutoUpdateService.init failed: ") + QString::fromUtf8(error.what()) +
                       QStringLiteral("\n  at NativeAutoUpdateService::init"));
    }
    co_return;
}

QCoro::Task<> NativeAutoUpdateService::checkForUpdates()
{
    if (!isEnabled())
        co_return;
    try {
        // False asks for the check with the updater's window; init() passes true for the silent
        // one.
        updater().checkForUpdates(false);
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("NativeAutoUpdateService.checkForUpdates failed: ") +
                       QString::fromUtf8(error.what()) +
                       QStringLiteral("\n  at NativeAutoUpdateService::checkForUpdates"));
    }
    co_return;
}

} // namespace zarvi
