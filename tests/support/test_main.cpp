// Shared main of every test binary: an offscreen QApplication in a private
// runtime folder, then GoogleTest. --pictures=<folder> also writes the
// pictures of the screens the tests render (scripts/pictures).
#include "tests/support/pictures.h"

#include <QApplication>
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
} // namespace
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
    QNetworkProxyFactory::setApplicationProxyFactory(new zarvi::test::LoopbackOnly);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
