#include "core/startup_trace.h"

#include "engine/engine.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>

Q_LOGGING_CATEGORY(lcStartup, "zarvi.startup")

namespace zarvi::startup_trace {

namespace {

QElapsedTimer& clock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer;
}

// Started while the module's static objects are built, that is while the
// engine loads it.
const bool g_started = (clock(), true);
bool g_enabled = false;
qint64 g_lastNs = 0;

} // namespace

void enable()
{
    if (g_enabled)
        return;
    g_enabled = true;
    mark(QStringLiteral("moduleEntry"));
    if (auto* engine = engine::Engine::current()) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(engine, &engine::Engine::frameRendered, engine, [connection] {
            QObject::disconnect(*connection);
            mark(QStringLiteral("firstFrame"));
        });
    }
}

bool isEnabled()
{
    return g_enabled;
}

void mark(const QString& what)
{
    if (!g_enabled)
        return;
    const qint64 now = clock().nsecsElapsed();
    qCDebug(lcStartup).noquote() << QStringLiteral("[Startup] +%1 ms (%2 ms) %3")
                                        .arg(double(now) / 1e6, 0, 'f', 1)
                                        .arg(double(now - g_lastNs) / 1e6, 0, 'f', 1)
                                        .arg(what);
    g_lastNs = now;
}

double elapsedMs()
{
    return double(clock().nsecsElapsed()) / 1e6;
}

} // namespace zarvi::startup_trace
