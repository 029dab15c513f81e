#include "engine/engine.h"
#include "engine/view.h"

#include <QLabel>

static int g_entryCalls = 0;
static QStringList g_arguments;

extern "C" Q_DECL_EXPORT int zarvi_app_entry(int argc, const char* const* argv)
{
    ++g_entryCalls;
    g_arguments.clear();
    for (int i = 0; i < argc; ++i)
        g_arguments << QString::fromUtf8(argv[i]);
    return 0;
}

extern "C" Q_DECL_EXPORT int test_module_entry_calls()
{
    return g_entryCalls;
}

extern "C" Q_DECL_EXPORT const QStringList* test_module_arguments()
{
    return &g_arguments;
}

extern "C" Q_DECL_EXPORT void test_module_set_content()
{
    if (auto* engine = zarvi::engine::Engine::current())
        engine->view()->setContent(new QLabel(QStringLiteral("content")));
}

// Content that covers the whole view with opaque widgets, as the
// application's pages do: the view itself is never repainted under it.
extern "C" Q_DECL_EXPORT void test_module_set_opaque_content()
{
    auto* engine = zarvi::engine::Engine::current();
    if (!engine)
        return;
    auto* page = new QLabel(QStringLiteral("page"));
    page->setAutoFillBackground(true);
    page->setAttribute(Qt::WA_OpaquePaintEvent);
    engine->view()->setContent(page);
}
