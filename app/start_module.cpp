// The module the engine loads (app.so) and its one exported symbol. The
// engine loads it before the first frame, so it holds no more than that
// frame needs: it puts the start screen into the engine's view and, once the
// engine has rendered it, loads the application module beside it
// (app_main.so) and starts it. The application's own libraries (OpenCV,
// SQLite, OpenSSL, the broker client and the rest of Qt) took most of the
// time to the first frame while they were loaded with the module.
// A C symbol named "main" would clash with the executable's, so the engine
// looks for zarvi_app_entry.
#include "core/startup_trace.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "routes/loading_home_page.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibrary>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

#if defined(Q_OS_WIN)
constexpr const char* kApplicationModuleFileName = "app_main.dll";
#else
constexpr const char* kApplicationModuleFileName = "app_main.so";
#endif
constexpr const char* kApplicationEntrySymbol = "zarvi_app_main";
using ApplicationEntry = void (*)(const zarvi::startup_trace::Handoff*);

zarvi::startup_trace::Handoff g_handoff;
// Taken while the engine loads this module.
const bool g_loadNoted = (g_handoff.moduleLoaded = zarvi::startup_trace::Handoff::now(), true);

void startApplication()
{
    auto* engine = zarvi::engine::Engine::current();
    if (!engine)
        return;
    const QString path = QFileInfo(engine->project().modulePath())
                             .absoluteDir()
                             .filePath(QString::fromLatin1(kApplicationModuleFileName));
    // Kept loaded for the rest of the run: its objects and queued events
    // live as long as the process.
    auto* module = new QLibrary(path);
    if (!module->load()) {
        std::fprintf(stderr, "[AppModule] cannot load the application module: %s\n", qPrintable(module->errorString()));
        return;
    }
    auto entry = reinterpret_cast<ApplicationEntry>(module->resolve(kApplicationEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "[AppModule] the application module has no entry point %s\n", kApplicationEntrySymbol);
        return;
    }
    g_handoff.applicationLoaded = zarvi::startup_trace::Handoff::now();
    entry(&g_handoff);
}

// Qt reads the font database on its first use: fontconfig parses its
// configuration and lists the fonts, about 10 ms that the first screen's
// text would wait for. Read on a pool thread while the application module
// loads, it is there when the first screen lays out its text. The database
// is behind Qt's own lock, so a text measured earlier waits for the read
// instead of doing it twice.
void readFontDatabaseAhead()
{
    QThreadPool::globalInstance()->start([] { (void)QFontDatabase::families(); });
}

} // namespace

extern "C" Q_DECL_EXPORT int zarvi_app_entry(int argc, const char* const* argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv); // the application does not read its arguments
    (void)g_loadNoted;
    g_handoff.moduleEntry = zarvi::startup_trace::Handoff::now();
    auto* engine = zarvi::engine::Engine::current();
    if (!engine || !engine->view())
        return 0;
    readFontDatabaseAhead(); // the start screen shows no text
    engine->view()->setContent(new zarvi::LoadingHomePage);
    g_handoff.startScreen = zarvi::startup_trace::Handoff::now();
    // On the loop's turn after the frame: what the engine runs on the frame
    // itself (the host shows the window) comes first.
    if (engine->hasRenderedFrame()) {
        QTimer::singleShot(0, engine, startApplication);
        return 0;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(engine, &zarvi::engine::Engine::frameRendered, engine, [connection, engine] {
        QObject::disconnect(*connection);
        g_handoff.firstFrame = zarvi::startup_trace::Handoff::now();
        QTimer::singleShot(0, engine, startApplication);
    });
    return 0;
}
