#include "core/frame.h"

#include "engine/engine.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>

namespace zarvi {

void afterNextFrame(QObject* context, std::function<void()> callback)
{
    auto* engine = engine::Engine::current();
    if (!engine) {
        // Taken only by the benchmarks that build controllers and screens
        // without an engine: addon_tracker_bench, canvas_first_frame_bench,
        // catalogue_scroll_bench, image_strip_bench, import_thumbnails_bench,
        // task_manager_bench and workspace_selection_bench.
        QMetaObject::invokeMethod(context, std::move(callback), Qt::QueuedConnection);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto fired = std::make_shared<bool>(false);
    QPointer<QObject> guard(context);
    // Queued, so the callback runs after everything the frame itself
    // triggers (the host shows its window on the first frame).
    *connection = QObject::connect(
        engine, &engine::Engine::frameRendered, context,
        [connection, fired, guard, callback = std::move(callback)] {
            QObject::disconnect(*connection);
            if (*fired)
                return;
            *fired = true;
            if (guard)
                callback();
        },
        Qt::QueuedConnection);
    engine->scheduleFrame();
}

} // namespace zarvi
