#pragma once
// How the application reaches a native service: every platform interface has
// a plugin name; the host registers an implementation under it with the
// engine's registrar, the application asks for it with platform::plugin<T>().

#include "engine/engine.h"
#include "engine/plugin_registrar.h"

namespace zarvi::platform {

// The registered implementation of interface T (T::kPluginName), or null.
template <class T>
T* plugin()
{
    auto* engine = engine::Engine::current();
    if (!engine)
        return nullptr;
    // The host and the application module each carry their own copy of the
    // interface's meta-object, so qobject_cast cannot match across them: the
    // class name can.
    QObject* registered = engine->registrar()->plugin(QString::fromLatin1(T::kPluginName));
    if (!registered || !registered->inherits(T::staticMetaObject.className()))
        return nullptr;
    return static_cast<T*>(registered);
}

template <class T>
void registerPlugin(engine::PluginRegistrar* registrar, T* implementation)
{
    registrar->registerPlugin(QString::fromLatin1(T::kPluginName), implementation);
}

} // namespace zarvi::platform
