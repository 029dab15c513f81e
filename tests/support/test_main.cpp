// Shared main of every test binary: an offscreen QApplication in a private
// runtime folder and a running engine whose view shows, then GoogleTest.
// --pictures=<folder> also writes the pictures of the screens the tests
// render (scripts/pictures).
#include "engine/engine.h"
#include "engine/view.h"
#include "tests/support/pictures.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zarvi::test {
// Runs before the application object exists; a test binary that needs
// something in place by then (a private session bus) defines its own.
__attribute__((weak)) void beforeApplication() {}

namespace {
// Tests talk to services on loopback only. Every other address the code
// under test is given (a result on "https://cdn.test/…", a sign-in
// provider) goes to a proxy on a loopback port nobody listens on, so its
// request fails at once: no name is looked up, nothing waits on the
// machine's resolver, and no lookup is left running when the binary exits.
class LoopbackOnly : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        const bool loopback =
            host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
        if (query.queryType() == QNetworkProxyQuery::TcpServer || query.queryType() == QNetworkProxyQuery::UdpSocket ||
            loopback)
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1)};
    }
};

// The engine as the program runs it once its window shows: content in the
// view (opaque, as the pages are), so a frame is the window's next update
// request and afterNextFrame waits for a real one. A fixture that makes an
// engine of its own replaces this one until it destroys it.
class RunningEngine {
public:
    RunningEngine() : m_engine(engine::EngineProject(projectFolder()))
    {
        m_engine.setView(&m_view);
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        m_view.setContent(content);
        m_view.resize(320, 240);
        m_view.show();
        // The program's window is active while the user works. Its
        // activation must not arrive in the middle of a test: the
        // application turning active is a resume (the session repository
        // refreshes the signed-in user then).
        m_view.activateWindow();
        if (!waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }))
            qFatal("the test engine's view did not become active");
        if (!waitForNextFrame())
            qFatal("the test engine rendered no frame");
    }

private:
    QString projectFolder()
    {
        QDir(m_project.path()).mkpath(QString::fromLatin1(engine::EngineProject::kAssetsFolderName));
        return m_project.path();
    }

    QTemporaryDir m_project;
    engine::Engine m_engine;
    engine::View m_view; // destroyed before the engine, as the host's
};
} // namespace
} // namespace zarvi::test

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zarvi::test::takePicturesArgument(argc, argv);
    // Every temporary folder of this run goes into one folder that this
    // process removes at its end, and so do those of the processes it
    // starts, which inherit the temporary root: a death test's re-run of
    // this binary or a child killed on purpose runs no destructor, and its
    // folders would otherwise stay in the machine's temporary folder.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/zarvi-tests-XXXXXX"));
    if (!scratch.isValid())
        qFatal("no temporary folder for the tests: %s", qPrintable(scratch.errorString()));
    qputenv("TMPDIR", scratch.path().toLocal8Bit());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    zarvi::test::beforeApplication();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QNetworkProxyFactory::setApplicationProxyFactory(new zarvi::test::LoopbackOnly);
    zarvi::test::RunningEngine engine;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
