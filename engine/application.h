#pragma once
#include "engine/engine_export.h"

#include <QApplication>

namespace zarvi::engine {

// The engine's application object: the process-wide Qt application with the
// product's identity. Quitting is explicit: the host ends the loop when its
// window is destroyed, the application ends the process after its shutdown.
class ZARVI_ENGINE_EXPORT Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
};

} // namespace zarvi::engine
