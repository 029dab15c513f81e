#pragma once
#include <QString>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

namespace platform {
class Updater;
} // namespace platform

// Hands update checks to the native updater when an update feed is
// configured (APPCAST_FEED_URL); it then checks the signed feed every hour
// on its own and installs updates itself. Without a feed it does nothing.
class NativeAutoUpdateService {
public:
    static constexpr int kCheckIntervalSeconds = 3600;

    NativeAutoUpdateService() = delete;

    // The feed address, trimmed, is not empty.
    static bool isEnabled();
    static QString feedUrl();
    // Feed set-up at start: address, hourly schedule, a background check.
    static QCoro::Task<> init();
    // A check with the updater's own window.
    static QCoro::Task<> checkForUpdates();

    // Tests and embeddings: the feed (AppConfig's when unset) and the
    // updater (the registered plugin when unset).
    static void setFeedSource(std::function<QString()> source);
    static void setUpdater(platform::Updater* updater);
};

} // namespace zarvi
