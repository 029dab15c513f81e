#include "main.h"

#include "bootstrap/app.h"
#include "bootstrap/app_bootstrap.h"
#include "bootstrap/app_wiring.h"
#include "common/widgets/z_accessible.h"
#include "config/app_config.h"
#include "core/service_container.h"
#include "core/startup_trace.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "routes/loading_home_page.h"
#include "utils/popups/popup_bindings.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QDebug>
#include <QLoggingCategory>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcShell, "zarvi.shell")
} // namespace

namespace {

QCoro::Task<> run()
{
    try {
        (void)co_await AppBootstrap::initialize();
    } catch (const std::exception& error) {
        // No screen of the application is shown after a failed start.
        qCWarning(lcShell).noquote() << QStringLiteral("[DEBUG_PRINT][AppBootstrap] start-up failed: ") +
                                            QString::fromUtf8(error.what());
        co_return;
    }
    auto* engine = engine::Engine::current();
    if (!engine || !engine->view())
        co_return;
    engine->view()->setContent(new App);
    startup_trace::mark(QStringLiteral("root"));
    // Development builds name every hook or step left unset.
    AppWiring::reportUnset(AppBootstrap::runningServices());
}

} // namespace

void main()
{
    if (AppConfig::instance().environment() == AppEnvironment::dev)
        startup_trace::enable();
    // The theme's style (its thin scroll bars), palette and font, before
    // the first screen of this module is built; the start screen already
    // shown is polished again.
    ZAppTheme::apply(*qApp);
    installPopups(ServiceContainer::instance()); // notifications and dialogs for every service, from the first step on
    installAccessibleInterfaces(); // painted controls and scroll areas for screen readers
    installTooltipNames(); // icon buttons are named for screen readers
    startup_trace::mark(QStringLiteral("popups"));
    auto* engine = engine::Engine::current();
    if (!engine || !engine->view())
        return;
    // The start screen carries the first frame, so the window appears while
    // the start-up sequence runs. The start-up module (app_entry.cpp) has
    // put it up already when it loaded this one after that frame.
    if (!startup_trace::startScreenShown() || !engine->view()->content()) {
        engine->view()->setContent(new LoadingHomePage);
        startup_trace::mark(QStringLiteral("startScreen"));
    }
    run(); // the root follows once the start-up sequence has completed
    startup_trace::mark(QStringLiteral("sequenceSuspended"));
}

} // namespace zarvi
