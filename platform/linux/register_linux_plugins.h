#pragma once

namespace zarvi::engine {
class PluginRegistrar;
} // namespace zarvi::engine

namespace zarvi::platform::linux_impl {

// Registers every Linux implementation of the platform interfaces with the
// engine. Each new platform interface adds its line here.
void registerLinuxPlugins(engine::PluginRegistrar* registrar);

} // namespace zarvi::platform::linux_impl
