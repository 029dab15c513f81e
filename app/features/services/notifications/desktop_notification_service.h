#pragma once
#include "core/controller.h"
#include "platform/desktop_notifications.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include "core/completer.h"

#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

namespace platform {
class WindowManager;
} // namespace platform

// Operating-system notifications about the user's jobs while the window is
// not focused: a silent progress notification of the current batch (images
// finished of images started), one per finished image (at most one every
// 2 s), and a batch-done notification in the progress notification's place.
// A click on any of them brings the window back. Everything is a
// convenience: a missing notification centre or window only disables it
// (retried at the next use), and errors are logged.
//
// The tracker starts the steps without waiting for them; they are carried
// out one after the other in the order they were asked for, so a batch's
// progress can never be shown after its batch-done notification.
class DesktopNotificationService : public Service {
    Q_OBJECT
public:
    static constexpr const char* kProgressIdentifier = "zarvi.progress";
    static constexpr qint64 kCompletionGapMs = 2000;

    struct Options {
        // The notification centre and the window; unset: the registered
        // platform plugins.
        std::function<platform::DesktopNotifications*()> notifications;
        std::function<platform::WindowManager*()> window;
        // Diagnostic lines; unset: the service's logging category.
        std::function<void(const QString&)> log;
    };

    explicit DesktopNotificationService(Options options = {}, QObject* parent = nullptr);
    ~DesktopNotificationService() override;

    bool notificationsAvailable() const { return m_available; }
    int batchTotal() const { return m_batchTotal; }
    int batchDone() const { return m_batchDone; }

    QCoro::Task<DesktopNotificationService*> init();
    QCoro::Task<> requestPermission();
    QCoro::Task<> trackJobsStarted(int count);
    QCoro::Task<> notifyProgress();
    // True when the process was counted (once per process and batch).
    QCoro::Task<bool> onProcessSucceeded(int count, std::optional<QString> name, bool isExport, QString processId);
    QCoro::Task<> notifyImageCompleted(bool isExport, std::optional<QString> name);
    QCoro::Task<> notifyBatchIdle();
    // The batch's last job ended without success and nothing runs: the
    // progress notification goes (the batch stays open for the next jobs).
    QCoro::Task<> closeProgress();

    static QString _truncateImageName(const QString& name);

    QCoro::Task<bool> _shouldNotify();
    QCoro::Task<> _focusApp();

private:
    // One step at a time, in the order asked.
    QCoro::Task<> waitTurn();
    void endTurn();

    QCoro::Task<> showProgress();
    QCoro::Task<> showImageCompleted(bool isExport, std::optional<QString> name);
    QCoro::Task<> batchIdle();
    QCoro::Task<> closeProgressNow();
    QCoro::Task<> show(platform::DesktopNotification notification);

    platform::DesktopNotifications* centre() const;
    platform::WindowManager* window() const;
    void log(const QString& line) const;
    platform::DesktopNotification make(QString body, bool silent, QString identifier = QString()) const;

    Options m_options;
    bool m_available = false;
    int m_batchTotal = 0;
    int m_batchDone = 0;
    std::optional<QDateTime> m_lastCompletionShownAt;
    std::optional<QString> m_progressNotification; // its identifier while on screen
    QSet<QString> m_countedProcessIds;
    QPointer<platform::DesktopNotifications> m_clickSource;

    bool m_turnTaken = false;
    QList<Completer<bool>> m_waitingTurns;
};

} // namespace zarvi
