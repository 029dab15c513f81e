#pragma once
#include <QObject>
#include <QString>

namespace zarvi::platform {

// The native updater: it reads a signed update feed, downloads an announced
// installer, checks its signature against the public key the executable
// carries and only then offers to run it. Without a feed address it is off.
class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "auto_updater";
    using QObject::QObject;

    virtual void setFeedUrl(const QString& url) = 0;
    virtual QString feedUrl() const = 0;
    // Seconds between scheduled background checks; 0 stops them.
    virtual void setScheduledCheckInterval(int seconds) = 0;
    virtual int scheduledCheckInterval() const = 0;
    // In the background the updater's own window appears only when there is
    // an update to offer; otherwise the window shows the check and its result.
    virtual void checkForUpdates(bool inBackground) = 0;
};

} // namespace zarvi::platform
