#include "engine/application.h"

namespace zarvi::engine {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Zarvi"));
    setOrganizationName(QStringLiteral("Zarvi"));
    setApplicationDisplayName(QStringLiteral("Zarvi"));
    setQuitOnLastWindowClosed(false);
}

} // namespace zarvi::engine
