#include "engine/view_controller.h"

#include "engine/engine.h"
#include "engine/view.h"

#include <QEvent>
#include <QLibrary>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace zarvi::engine {

ViewController::ViewController(const EngineProject& project, int width, int height)
{
    const QStringList missing = project.missingParts();
    if (!missing.isEmpty()) {
        m_error = QStringLiteral("engine project incomplete, missing: %1").arg(missing.join(QStringLiteral(", ")));
        std::fprintf(stderr, "[Engine] %s\n", qPrintable(m_error));
        return;
    }
    auto module = std::make_unique<QLibrary>(project.modulePath());
    if (!module->load()) {
        m_error = QStringLiteral("cannot load the application module: %1").arg(module->errorString());
        std::fprintf(stderr, "[Engine] %s\n", qPrintable(m_error));
        return;
    }
    auto entry = reinterpret_cast<AppEntryPoint>(module->resolve(kAppEntrySymbol));
    if (!entry) {
        m_error = QStringLiteral("the application module has no entry point %1").arg(QLatin1String(kAppEntrySymbol));
        std::fprintf(stderr, "[Engine] %s\n", qPrintable(m_error));
        return;
    }
    m_module = std::move(module);
    m_engine = std::make_unique<Engine>(project);
    m_view = new View;
    m_view->resize(width, height);
    m_engine->setView(m_view);

    QTimer::singleShot(0, m_engine.get(), [entry, args = project.entrypointArguments()] {
        std::vector<QByteArray> utf8;
        utf8.reserve(size_t(args.size()));
        for (const QString& arg : args)
            utf8.push_back(arg.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& arg : utf8)
            argv.push_back(arg.constData());
        argv.push_back(nullptr);
        entry(int(utf8.size()), argv.data());
    });
}

ViewController::~ViewController()
{
    // The view's widgets come from the module: destroy them first. The module
    // itself stays mapped until the process ends, since objects it created
    // (statics, queued events) may still run code from it.
    delete m_view;
    m_engine.reset();
    if (m_module)
        m_module.release();
}

void ViewController::forceRedraw()
{
    if (m_engine)
        m_engine->scheduleFrame();
}

bool ViewController::handleTopLevelEvent(QEvent* event)
{
    Q_UNUSED(event);
    return false;
}

} // namespace zarvi::engine
