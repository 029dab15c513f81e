/*
 * Tells the user about image jobs through desktop notifications while the application window is
 * not focused: progress, single completions and the end of a batch. The entry points that show or
 * close something take a turn with waitTurn() and give it back with endTurn(), so the batch
 * counters and shown identifiers change for one caller at a time. The inner steps showProgress(),
 * showImageCompleted(), batchIdle() and closeProgressNow() run inside a turn that is already held
 * and log their failures instead of throwing. Set-up happens on first use and is repeated until it
 * succeeds.
 */
#include "features/services/notifications/desktop_notification_service.h"

#include "core/clock.h"
#include "core/exception_text.h"
#include "localization/translated_string.h"
#include "platform/plugins.h"
#include "platform/window_manager.h"

#include <QLoggingCategory>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <exception>

Q_LOGGING_CATEGORY(lcDesktopNotifications, "zarvi.notifications")

namespace zarvi {

namespace {

// Looks up a translation and falls back to the given text when it is missing or empty. Only the
// fallback is filled in here: with done 3 and total 10, "{done}/{total}" becomes "3/10".
QString text(const QString& key, const QString& fallback, const QVariantMap& data = {})
{
    const std::optional<QString> found = getTranslatedString(key, data);
    if (found && !found->isEmpty())
        return *found;
    QString filled = fallback;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        filled.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
    return filled;
}

} // namespace

DesktopNotificationService::DesktopNotificationService(Options options, QObject* parent)
    : Service(parent), m_options(std::move(options))
{
}

DesktopNotificationService::~DesktopNotificationService() = default;

// Asked for at each use and may be null, so callers check the result. A function in the options
// takes the place of the platform plugin.
platform::DesktopNotifications* DesktopNotificationService::centre() const
{
    return m_options.notifications ? m_options.notifications() : platform::plugin<platform::DesktopNotifications>();
}

platform::WindowManager* DesktopNotificationService::window() const
{
    return m_options.window ? m_options.window() : platform::plugin<platform::WindowManager>();
}

void DesktopNotificationService::log(const QString& line) const
{
    if (m_options.log)
        m_options.log(line);
    else
        qCInfo(lcDesktopNotifications).noquote() << line;
}

// ---- turns

QCoro::Task<> DesktopNotificationService::waitTurn()
{
    if (!m_turnTaken) {
        m_turnTaken = true;
        co_return;
    }
    Completer<bool> turn;
    m_waitingTurns.append(turn);
    auto waiting = turn.future();
    co_await waiting; // the turn is handed over taken
}

// Passes the turn to the longest waiting caller. m_turnTaken stays true during the handover, so a
// newcomer cannot slip in before the waiting coroutine resumes; it becomes false only when nobody
// waits.
void DesktopNotificationService::endTurn()
{
    if (m_waitingTurns.isEmpty()) {
        m_turnTaken = false;
        return;
    }
    // Taken off the list before it is completed, so code that runs on completion no longer finds
    // it there.
    Completer<bool> next = m_waitingTurns.takeFirst();
    next.complete(true);
}

// ---- set-up and the focus test

QCoro::Task<DesktopNotificationService*> DesktopNotificationService::init()
{
    if (!m_available) {
        const QString failed = QStringLiteral("DesktopNotificationService.init failed: ");
        platform::DesktopNotifications* notifications = centre();
        if (!notifications) {
            log(failed + QStringLiteral("no notification centre on this system"));
            co_return this;
        }
        try {
            co_await whileOpen(notifications->setUp());
            // If two overlapping calls both get past the set-up, the second finds its centre
            // already connected, and a click still brings the window forward once. When the centre
            // has changed, the old connection is removed first.
            if (m_clickSource != notifications) {
                if (m_clickSource)
                    disconnect(m_clickSource, nullptr, this, nullptr);
                m_clickSource = notifications;
                connect(notifications, &platform::DesktopNotifications::clicked, this,
                        [this](const QString&) { launch(_focusApp()); });
            }
            m_available = true;
        } catch (const platform::DesktopNotificationError& e) {
            log(failed + QString::fromUtf8(e.what()));
        } catch (...) {
            // The set-up never fails its caller: the callers hold a turn that
            // only their own end hands on. It is tried again at the next use.
            log(failed + exceptionText(std::current_exception()));
        }
    }
    co_return this;
}

QCoro::Task<> DesktopNotificationService::requestPermission()
{
    auto initialising = init();
    co_await initialising;
}

// True only if the set-up succeeded, there is a window and it lacks the focus. In doubt the answer
// is false, so nothing is shown. Exceptions other than WindowManagerError go on to the caller,
// which awaits this inside its own try block.
QCoro::Task<bool> DesktopNotificationService::_shouldNotify()
{
    co_await whileOpen(init());
    if (!m_available)
        co_return false;
    const QString failed = QStringLiteral("DesktopNotificationService._shouldNotify: ");
    platform::WindowManager* manager = window();
    if (!manager) {
        log(failed + QStringLiteral("no window"));
        co_return false;
    }
    try {
        co_return !manager->isFocused();
    } catch (const platform::WindowManagerError& e) {
        log(failed + QString::fromUtf8(e.what()));
    }
    co_return false;
}

// Brings the window to the front after a click on a notification. A minimized window is restored
// before it is shown and focused; an error in one step is logged and skips the remaining ones.
QCoro::Task<> DesktopNotificationService::_focusApp()
{
    const QString failed = QStringLiteral("DesktopNotificationService._focusApp: ");
    platform::WindowManager* manager = window();
    if (!manager) {
        log(failed + QStringLiteral("no window"));
        co_return;
    }
    try {
        if (manager->isMinimized())
            manager->restore();
        manager->show();
        manager->focus();
    } catch (const platform::WindowManagerError& e) {
        log(failed + QString::fromUtf8(e.what()));
    }
    co_return;
}

// ---- names

QString DesktopNotificationService::_truncateImageName(const QString& name)
{
    // Counted in characters as the user sees them: a surrogate pair or a
    // combined character is never cut in two.
    QList<qsizetype> starts; // where each character begins
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // Collects the start of each character but not the end of the text, so the size of the list is
    // the number of characters.
    for (qsizetype at = 0; at >= 0 && at < name.size(); at = graphemes.toNextBoundary())
        starts.append(at);
    const qsizetype length = starts.size();
    if (length <= 24)
        return name;
    const auto firstChars = [&](qsizetype count) { return count >= length ? name : name.left(starts.at(count)); };
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension in characters, from the dot on.
    qsizetype dotChar = -1;
    // Turns the dot's position in the string into a character index, as the two differ once a
    // character takes more than one code unit. It stays -1 without a dot.
    for (qsizetype k = 0; k < length; ++k)
        if (starts.at(k) == dot)
            dotChar = k;
    const QString ellipsis = QString(QChar(0x2026));
    // A leading dot, as in a hidden file's name, or a dot at the very end does not begin an
    // extension. With at most 8 characters for the extension, at least 15 of the name remain in
    // front of the ellipsis.
    if (dotChar > 0 && dotChar < length - 1 && length - dotChar <= 8) {
        const qsizetype extensionLength = length - dotChar;
        return firstChars(23 - extensionLength) + ellipsis + name.mid(dot);
    }
    return firstChars(23) + ellipsis;
}

// ---- showing

platform::DesktopNotification DesktopNotificationService::make(QString body, bool silent, QString identifier) const
{
    platform::DesktopNotification notification;
    notification.identifier =
        identifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : std::move(identifier);
    notification.title = text(QStringLiteral("general.appTitle"), QStringLiteral("Zarvi"));
    notification.body = std::move(body);
    notification.silent = silent;
    return notification;
}

// Throws when there is no notification centre, so it must be awaited inside a try block, as the
// inner steps do.
QCoro::Task<> DesktopNotificationService::show(platform::DesktopNotification notification)
{
    platform::DesktopNotifications* notifications = centre();
    if (!notifications)
        throw platform::DesktopNotificationError("no notification centre on this system");
    auto showing = notifications->show(std::move(notification));
    co_await showing;
}

// Adds jobs to the current batch. A count of zero or less returns before a turn is taken, so there
// is none to give back.
QCoro::Task<> DesktopNotificationService::trackJobsStarted(int count)
{
    if (count <= 0)
        co_return;
    co_await whileOpen(waitTurn());
    co_await whileOpen(requestPermission());
    // A batch that is already complete is cleared first, so the new jobs count from zero. A
    // running one grows instead: 2 of 5 done plus 3 new jobs gives 2 of 8.
    if (m_batchTotal > 0 && m_batchDone >= m_batchTotal) {
        m_batchTotal = 0;
        m_batchDone = 0;
        m_countedProcessIds.clear();
    }
    m_batchTotal += count;
    co_await whileOpen(showProgress());
    endTurn();
}

QCoro::Task<> DesktopNotificationService::notifyProgress()
{
    co_await whileOpen(waitTurn());
    co_await whileOpen(showProgress());
    endTurn();
}

// Needs the turn to be held. The total is tested after the wait for the focus answer, and with no
// batch nothing is shown. The notification is silent, as it is repeated with each step.
QCoro::Task<> DesktopNotificationService::showProgress()
{
    try {
        const bool notify = co_await whileOpen(_shouldNotify());
        if (!notify || m_batchTotal <= 0)
            co_return;
        const int done = std::clamp(m_batchDone, 0, m_batchTotal);
        const QString body =
            text(QStringLiteral("desktopNotification.progress"), QStringLiteral("Processing · {done}/{total} images"),
                 {{QStringLiteral("done"), done}, {QStringLiteral("total"), m_batchTotal}});
        // Recorded before the notification is shown, so closeProgressNow() also tries to close it
        // if showing fails halfway.
        m_progressNotification = QString::fromLatin1(kProgressIdentifier);
        co_await whileOpen(show(make(body, true, QString::fromLatin1(kProgressIdentifier))));
    } catch (...) {
        // A step never fails its caller, which hands its turn on after it;
        // a refused or failing notification is only logged.
        log(QStringLiteral("DesktopNotificationService.notifyProgress: ") + exceptionText(std::current_exception()));
    }
}

// Counts a finished process and returns whether it was counted, not whether something was shown. A
// blank or already counted id, or a count of zero or less, gives false. With 2 of 3 done and a
// count of 1, the completion and 3/3 are shown, then batchIdle() ends the batch.
QCoro::Task<bool> DesktopNotificationService::onProcessSucceeded(int count, std::optional<QString> name, bool isExport,
                                                                 QString processId)
{
    const QString p = processId.trimmed();
    co_await whileOpen(waitTurn());
    // Tested only once the turn is held, because an earlier caller may have counted the same id
    // while this one waited.
    if (count <= 0 || p.isEmpty() || m_countedProcessIds.contains(p)) {
        endTurn();
        co_return false;
    }
    m_countedProcessIds.insert(p);
    m_batchDone += count;
    // Successes may arrive without being announced by trackJobsStarted(). Raising the total keeps
    // it from falling below the done count: 0 announced and 1 done becomes 1 of 1, which ends the
    // batch right away.
    if (m_batchTotal < m_batchDone)
        m_batchTotal = m_batchDone;
    co_await whileOpen(showImageCompleted(isExport, name));
    co_await whileOpen(showProgress());
    if (m_batchDone >= m_batchTotal)
        co_await whileOpen(batchIdle());
    endTurn();
    co_return true;
}

QCoro::Task<> DesktopNotificationService::notifyImageCompleted(bool isExport, std::optional<QString> name)
{
    co_await whileOpen(waitTurn());
    co_await whileOpen(showImageCompleted(isExport, std::move(name)));
    endTurn();
}

// Needs the turn to be held. Completions that follow the last one within kCompletionGapMs are
// dropped, so a quick batch does not flood the user. An export has its own text, which ignores the
// name.
QCoro::Task<> DesktopNotificationService::showImageCompleted(bool isExport, std::optional<QString> name)
{
    try {
        const bool notify = co_await whileOpen(_shouldNotify());
        if (!notify)
            co_return;
        const QDateTime now = Clock::instance().now();
        if (m_lastCompletionShownAt && m_lastCompletionShownAt->msecsTo(now) < kCompletionGapMs)
            co_return; // dropped, not delayed
        // Set only when the window is unfocused and the gap has passed, and before showing, so a
        // notification that then fails still starts a new gap.
        m_lastCompletionShownAt = now;
        const QString trimmed = name.value_or(QString()).trimmed();
        QString body;
        if (isExport)
            body = text(QStringLiteral("desktopNotification.export4kCompleted"), QStringLiteral("4K export complete"));
        else if (!trimmed.isEmpty())
            body = text(QStringLiteral("desktopNotification.imageCompletedWithName"), QStringLiteral("Done: {name}"),
                        {{QStringLiteral("name"), _truncateImageName(trimmed)}});
        else
            body =
                text(QStringLiteral("desktopNotification.imageCompleted"), QStringLiteral("Image processing complete"));
        co_await whileOpen(show(make(body, false)));
    } catch (...) {
        // As in showProgress: the caller hands its turn on after it.
        log(QStringLiteral("DesktopNotificationService.notifyImageCompleted: ") +
            exceptionText(std::current_exception()));
    }
}

QCoro::Task<> DesktopNotificationService::notifyBatchIdle()
{
    co_await whileOpen(waitTurn());
    co_await whileOpen(batchIdle());
    endTurn();
}

// Ends the batch and reports how many images it completed. The count is copied and the state reset
// before the first wait, so the batch is over even if a notification fails. With nothing done,
// only the state is reset.
QCoro::Task<> DesktopNotificationService::batchIdle()
{
    const int done = m_batchDone;
    m_batchTotal = 0;
    m_batchDone = 0;
    m_countedProcessIds.clear();
    if (done <= 0)
        co_return;
    try {
        co_await whileOpen(closeProgressNow());
        const bool notify = co_await whileOpen(_shouldNotify());
        if (!notify)
            co_return;
        const QString body = text(QStringLiteral("desktopNotification.batchDone"),
                                  QStringLiteral("Completed {count} images"), {{QStringLiteral("count"), done}});
        // Reuses the progress identifier but leaves m_progressNotification unset, so
        // closeProgress() does not take this final message away unless new progress has been shown
        // since.
        co_await whileOpen(show(make(body, false, QString::fromLatin1(kProgressIdentifier))));
    } catch (...) {
        // As in showProgress: the caller hands its turn on after it.
        log(QStringLiteral("DesktopNotificationService.notifyBatchIdle: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<> DesktopNotificationService::closeProgress()
{
    co_await whileOpen(waitTurn());
    co_await whileOpen(closeProgressNow());
    endTurn();
}

// Needs the turn to be held, and does nothing when no progress notification is recorded.
QCoro::Task<> DesktopNotificationService::closeProgressNow()
{
    if (!m_progressNotification)
        co_return;
    const QString identifier = *m_progressNotification;
    // Forgotten before the attempt, so a close that fails is not repeated by the next call.
    m_progressNotification.reset();
    try {
        if (platform::DesktopNotifications* notifications = centre()) {
            auto closing = notifications->close(identifier);
            co_await closing;
        }
    } catch (...) {
        logUnexpected(QStringLiteral("closing a desktop notification"), std::current_exception());
        // Closing is best effort: the notification may be gone already.
    }
}

} // namespace zarvi
