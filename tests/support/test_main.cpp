// Shared main of every test binary: an offscreen QApplication in a private
// runtime folder, then GoogleTest. --pictures=<folder> also writes the
// pictures of the screens the tests render (scripts/pictures).
#include "tests/support/pictures.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zarvi::test {
// Runs before the application object exists; a test binary that needs
// something in place by then (a private session bus) defines its own.
__attribute__((weak)) void beforeApplication() {}
} // namespace zarvi::test

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zarvi::test::takePicturesArgument(argc, argv);
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    zarvi::test::beforeApplication();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
