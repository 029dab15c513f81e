// The Windows tests' main: an offscreen QApplication (Qt's plugins from
// the libraries' folder) around GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::addLibraryPath(QStringLiteral(ZARVI_WIN_QT_PLUGINS));
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
