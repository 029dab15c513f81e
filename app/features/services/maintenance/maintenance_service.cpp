/*
 * Asks the REST service whether it is under maintenance and turns the answer into application
 * state. checkMaintenanceStatus() fetches the status and passes it to enter() or leave(), which
 * switch m_active, the re-check timer and the dialog together. Checks start from a network hook,
 * the timer, the dialog's check-again button or an outside caller, and m_checking lets one run at
 * a time. m_lastStatus keeps the latest model for calls that show the dialog later. No check runs
 * and no hook is set until a caller asks for it.
 */
#include "features/services/maintenance/maintenance_service.h"

#include "core/clock.h"
#include "core/frame.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "platform/window_manager.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/storage/key_value_store.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace zarvi {

namespace {

// Either status means maintenance whatever the body holds: a 503 with an empty body starts it,
// while a 500 without a status object changes nothing.
bool countsAsMaintenance(int status)
{
    return status == 403 || status == 503;
}

QString bodyForLog(const HttpResponse& response)
{
    return response.bodyText();
}

// The status object of a reply body: its "data" when that is present and
// not null, else the body itself.
QJsonValue statusObjectOf(const QJsonValue& body)
{
    if (body.isObject()) {
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isNull())
            return data;
    }
    return body;
}

// Used for a 403 or 503 that brings no status object. Where its title or message is blank,
// runDialog() puts in the translated default texts.
MaintenanceModel emptyEnabledModel()
{
    MaintenanceModel model;
    model.enabled = true;
    return model;
}

} // namespace

// The container is kept as a reference and the store as a plain pointer, so both must outlive the
// service. The client is held in a QPointer and may go earlier.
MaintenanceService::MaintenanceService(ServiceContainer& container, HttpClient* client, KeyValueStore* store,
                                       QObject* parent)
    : QObject(parent), m_container(container), m_client(client), m_store(store)
{
}

MaintenanceService::~MaintenanceService() = default;

// Looked up anew at each call: m_client turns null when the given client is deleted, and the
// shared instance takes over from then on.
HttpClient& MaintenanceService::client() const
{
    return m_client ? *m_client : HttpClient::instance();
}

KeyValueStore& MaintenanceService::store() const
{
    return m_store ? *m_store : m_container.find<KeyValueStore>();
}

LifecyclePrompts& MaintenanceService::prompts() const
{
    return m_container.find<LifecyclePrompts>();
}

// Once the service is destroyed the first hook answers false and the other two do nothing, so a
// service that is gone no longer reports maintenance.
void MaintenanceService::installNetworkHooks()
{
    // The hooks are kept by the network layer and may outlive the service:
    // no scope or Qt context reaches a function held elsewhere.
    QPointer<MaintenanceService> self(this);
    NetworkHooks& hooks = Network::hooks();
    hooks.isMaintenanceActive = [self] { return self && self->isMaintenanceActive(); };
    hooks.ensureMaintenanceModalShown = [self] {
        if (self)
            self->ensureModalShownIfActive(false);
    };
    hooks.checkMaintenanceForced = [self] {
        if (self)
            self->checkMaintenanceStatus(true); // not awaited
    };
}

bool MaintenanceService::isPeriodicCheckRunning() const
{
    return m_periodic && m_periodic->isActive();
}

// Finds the bearer token for a check: a non-empty string under "token" in the store wins, and the
// identity source is asked only without one. An empty identity token counts as none. A
// std::exception from the source is logged and also gives none, so the check still goes out, just
// without an Authorization header.
QCoro::Task<std::optional<QString>> MaintenanceService::token()
{
    const QJsonValue stored = store().read(QStringLiteral("token"));
    if (stored.isString() && !stored.toString().isEmpty())
        co_return stored.toString();
    if (!m_idTokenSource)
        co_return std::nullopt;
    try {
        std::optional<QString> idToken = co_await m_idTokenSource();
        if (idToken && idToken->isEmpty())
            idToken.reset();
        co_return idToken;
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] No identity token, none is sent: ") +
                       QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

// Runs one check and returns the latest known status, which is empty until a check has produced
// one. A call that is turned away gets the earlier result and does not wait for the running check.
// Just an answered request with a status object that is not enabled leads to leave(); a failed
// request can start maintenance but not end it.
QCoro::Task<std::optional<MaintenanceModel>> MaintenanceService::checkMaintenanceStatus(bool force)
{
    if (m_checking)
        co_return m_lastStatus;
    // The throttle measures monotonic time, so setting the system clock does not disturb it;
    // m_lastCheckAt holds the clock time for readers. With a check started at 50000 ms, an
    // unforced call at 58000 returns the old status and one at 60000 runs. During maintenance the
    // throttle is off, so the timer's unforced checks go through at whatever interval it was
    // given.
    const qint64 nowMs = Clock::instance().monotonicMs();
    if (!force && !m_active && m_lastCheckAt && nowMs - m_lastCheckMonotonicMs < kThrottleMs)
        co_return m_lastStatus;

    // Set before the first co_await: another call may arrive while this one is suspended and must
    // find the flag. Each way out below has to clear it, or later checks would be turned away for
    // good.
    m_checking = true;
    m_lastCheckAt = Clock::instance().now();
    m_lastCheckMonotonicMs = nowMs;

    try {
        const std::optional<QString> bearer = co_await m_scope.whileOpen(token());
        HttpClient& http = client();
        lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Checking status from ") + http.fullAddress(kPath) +
                       QStringLiteral(" (hasToken=") + (bearer ? QStringLiteral("true") : QStringLiteral("false")) +
                       QLatin1Char(')'));

        RequestOptions options;
        // The check sets its own Authorization header below, and only when token() found
        // something.
        options.authorize = false;
        options.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
        if (bearer)
            options.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + bearer->toUtf8()});
        // Lets 403 and 503 arrive as ordinary responses whose body can be read. A 504 is refused
        // here and is handled as a failure further down.
        options.validateStatus = [](int status) { return status <= 503; };

        std::optional<HttpResponse> response;
        std::optional<RequestError> failure;
        try {
            response = co_await m_scope.whileOpen([&] { return http.get(kPath, options); });
        } catch (const RequestError& error) {
            failure = error;
        }

        if (response) {
            const int status = response->status;
            lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Response status: ") + QString::number(status) +
                           QStringLiteral(", data: ") + bodyForLog(*response));
            const QJsonValue statusObject = statusObjectOf(response->data);
            if (statusObject.isObject()) {
                MaintenanceModel model = MaintenanceModel::fromJson(statusObject.toObject());
                // The HTTP status overrules the body: a 503 whose object parses as not enabled is
                // still maintenance. With a 200 the body alone decides.
                if (!model.enabled && countsAsMaintenance(status))
                    model = model.withEnabled(true);
                m_lastStatus = model;
                lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Parsed MaintenanceModel: enabled=") +
                               (model.enabled ? QStringLiteral("true") : QStringLiteral("false")) +
                               QStringLiteral(", title=") + model.title);
                if (model.enabled)
                    enter(model);
                else
                    leave();
                m_checking = false;
                co_return m_lastStatus;
            }
            if (countsAsMaintenance(status)) {
                m_lastStatus = emptyEnabledModel();
                enter(*m_lastStatus);
                m_checking = false;
                co_return m_lastStatus;
            }
            // A reply without a status object and without a maintenance status, such as a 200 with
            // a plain text body, says nothing either way. The state and m_lastStatus stay as they
            // were.
            m_checking = false;
            co_return m_lastStatus;
        }

        // The request failed (a status above 503, or no reply).
        const int status = failure->status();
        const bool enabled = countsAsMaintenance(status);
        const QJsonValue body = failure->response() ? failure->response()->data : QJsonValue();
        lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Request failed: ") + failure->message() +
                       QStringLiteral(" (status ") + QString::number(status) + QStringLiteral(", body ") +
                       (failure->response() ? failure->response()->bodyText() : QStringLiteral("null")) +
                       QLatin1Char(')'));
        if (body.isObject()) {
            // Stricter than statusObjectOf(): "data" is used only when it is an object. If it is a
            // string, say, the whole body is read instead, so toObject() below has a real object
            // to work on.
            QJsonValue statusObject = body.toObject().value(QStringLiteral("data"));
            if (!statusObject.isObject())
                statusObject = body;
            const MaintenanceModel model = MaintenanceModel::fromErrorBody(statusObject.toObject(), enabled);
            m_lastStatus = model;
            if (model.enabled) {
                enter(model);
                m_checking = false;
                co_return m_lastStatus;
            }
        } else if (enabled) {
            m_lastStatus = emptyEnabledModel();
            enter(*m_lastStatus);
        } else {
            lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Check error: ") + failure->message());
        }
        m_checking = false;
        co_return m_lastStatus;
    } catch (...) {
        // Covers whatever is thrown while the check runs, including from the handlers and prompts
        // that enter() and leave() call. Without it m_checking would stay set.
        m_checking = false;
        throw;
    }
}

// Called for each check that finds maintenance. The timer and the signal belong to the change from
// inactive to active, but the dialog is asked for each time, so one that has closed comes back
// with the next check.
void MaintenanceService::enter(const MaintenanceModel& status)
{
    const bool wasActive = m_active;
    // Must come before startPeriodicCheck(), which arms nothing while m_active is false.
    m_active = true;
    if (!wasActive) {
        startPeriodicCheck(kPeriodicIntervalMs);
        emit maintenanceChanged(true);
    }
    showMaintenanceDialogIfNeeded(status);
}

// Called for each check that finds normal service. The dialog is dismissed in any case, while the
// notice, signal and refresh follow only if maintenance was active. m_active is cleared first, so
// the network hook already reports normal service when the refresh sends its requests.
void MaintenanceService::leave()
{
    const bool wasActive = m_active;
    m_active = false;
    dismissDialogIfOpen();
    if (!wasActive)
        return;
    stopPeriodicCheck();
    emit maintenanceChanged(false);
    prompts().successSnackBar(t().success().title(), t().fullScreenLoader().maintenanceRestored());
    refreshActiveControllersAfterMaintenance();
}

void MaintenanceService::startPeriodicCheck(qint64 intervalMs)
{
    // Dropping the old timer first keeps at most one running, and leaves none when maintenance is
    // not active.
    m_periodic.reset();
    if (!m_active)
        return;
    m_periodic = Clock::instance().start(
        intervalMs, this,
        [this] {
            checkMaintenanceStatus(false); // not awaited
        },
        true);
}

void MaintenanceService::stopPeriodicCheck()
{
    m_periodic.reset();
}

void MaintenanceService::showMaintenanceDialogIfNeeded(const MaintenanceModel& status, bool forceReopen)
{
    if (m_dialogShowing && !forceReopen)
        return;
    if (!prompts().hasOverlay()) {
        // The retry goes through ensureModalShownIfActive(), which reads m_active and m_lastStatus
        // again. If maintenance ends before the next frame, no dialog opens.
        afterNextFrame(this, [this, forceReopen] { ensureModalShownIfActive(forceReopen); });
        return;
    }
    runDialog(status); // not awaited: a check never waits for its dialog
}

// Takes the status by value because the coroutine lives on after its caller has returned and the
// caller's reference may be gone. The task starts at once, so m_dialogShowing is set before the
// caller goes on and a second request does not open another dialog.
QCoro::Task<> MaintenanceService::runDialog(MaintenanceModel status)
{
    m_dialogShowing = true;
    // Tells this dialog from later ones. If dialog 1 is still waiting when a forced reopen starts
    // dialog 2, the end of dialog 1 finds generation 2 and leaves the flag alone.
    const quint64 generation = ++m_dialogGeneration;

    const auto& texts = t().fullScreenLoader();
    MaintenanceDialogContent content;
    content.status = status;
    const QString title = status.title.trimmed();
    content.title = title.isEmpty() ? texts.maintenanceTitle() : title;
    const QString message = status.getLocalizedMessage(currentLanguageCode()).trimmed();
    content.message = message.isEmpty() ? texts.maintenanceDefaultMessage() : message;
    if (const std::optional<QString> end = status.getFormattedEndTime(); end && !end->isEmpty())
        content.endText = texts.maintenanceEstimatedEnd({.time = *end});
    content.exitText = texts.maintenanceExitApp();
    content.checkAgainText = texts.maintenanceCheckAgain();

    // The dialog keeps its buttons' callbacks and may outlive the service.
    QPointer<MaintenanceService> self(this);
    auto onExit = [self] {
        if (self)
            self->exitApp(); // not awaited
    };
    auto onCheckAgain = [self] {
        if (self)
            self->checkAgain(); // not awaited
    };
    try {
        co_await m_scope.whileOpen(
            prompts().openMaintenanceDialog(std::move(content), onExit, onCheckAgain));
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Maintenance dialog failed: ") +
                       QString::fromUtf8(error.what()));
    }
    // A dialog opened again meanwhile owns the flag now.
    if (m_dialogGeneration == generation)
        m_dialogShowing = false;
}

// Shows the last known status again without a new check. While there is no overlay it tries again
// frame by frame, and it stops once maintenance is over or a dialog is showing, unless a reopen is
// forced.
void MaintenanceService::ensureModalShownIfActive(bool forceReopen)
{
    if (!m_active || !m_lastStatus)
        return;
    if (m_dialogShowing && !forceReopen)
        return;
    if (!prompts().hasOverlay()) {
        afterNextFrame(this, [this, forceReopen] { ensureModalShownIfActive(forceReopen); });
        return;
    }
    showMaintenanceDialogIfNeeded(*m_lastStatus, forceReopen);
}

void MaintenanceService::dismissDialogIfOpen()
{
    if (!m_dialogShowing)
        return;
    // The flag and generation change before the close, so the runDialog() that wakes up from it no
    // longer matches and cannot clear the flag of a dialog opened since.
    m_dialogShowing = false;
    ++m_dialogGeneration;
    // Only the maintenance dialog is closed, never another route on top.
    prompts().closeMaintenanceDialog();
}

void MaintenanceService::refreshActiveControllersAfterMaintenance()
{
    if (!m_refresh)
        return;
    // A std::exception from the refresh is only logged, so the check that ended maintenance still
    // completes and returns its status.
    try {
        m_refresh();
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Error refreshing controllers: ") +
                       QString::fromUtf8(error.what()));
    }
}

// The dialog's check-again button. The notice appears only if maintenance goes on; when it has
// ended, leave() has already closed the dialog and told the user. If another check is running, the
// answer is the last known status.
QCoro::Task<> MaintenanceService::checkAgain()
{
    const std::optional<MaintenanceModel> result = co_await m_scope.whileOpen(checkMaintenanceStatus(true));
    if (result && result->enabled) {
        const auto& texts = t().fullScreenLoader();
        prompts().errorSnackBar(texts.maintenanceTitle(), texts.maintenanceStillActive());
    }
}

// A set exit action replaces the window close entirely, and its exceptions are not caught here.
QCoro::Task<> MaintenanceService::exitApp()
{
    if (m_exit) {
        co_await m_exit();
        co_return;
    }
    try {
        auto* windows = platform::plugin<platform::WindowManager>();
        // Thrown only to reach the handler below, so that a missing window manager and a failing
        // close both end in QCoreApplication::exit(0).
        if (!windows)
            throw std::runtime_error("no window manager");
        windows->close(); // runs through the application's close handling
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("[MAINTENANCE_DEBUG] Window close failed, exiting: ") +
                       QString::fromUtf8(error.what()));
        QCoreApplication::exit(0);
    }
}

} // namespace zarvi
