#include "platform/first_frame.h"

#include "engine/engine.h"

#include <QMetaObject>
#include <memory>

namespace zarvi::platform {

void runAfterFirstFrame(QObject* context, std::function<void()> work)
{
    auto* engine = engine::Engine::current();
    if (!engine || engine->hasRenderedFrame()) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    *connection = QObject::connect(
        engine, &engine::Engine::frameRendered, context,
        [connection, pending] {
            QObject::disconnect(*connection);
            if (!*pending)
                return;
            auto run = std::move(*pending);
            *pending = nullptr;
            run();
        },
        Qt::QueuedConnection);
}

} // namespace zarvi::platform
