#pragma once
// The application as its entry point starts it (zarvi::main() in the
// engine's view, with the Linux plugins), against the local photo service
// and the suite's broker, offscreen, in a home folder of its own, with the
// fake clock. A binary runs the application once.
#include "core/clock.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace zarvi {
class AuthenticationRepository;
class LoginController;
namespace platform {
class WindowManager;
}
} // namespace zarvi

namespace zarvi::test {

// Every line of the debug log since the run began.
QStringList linesSoFar();
bool logged(const QString& fragment);
int count(const QString& fragment);

class AppRun : public LocalServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The previous start's session, as a sign-in at the service left it.
    void storePreviousSession();
    // zarvi::main() in the shown window, until the root exists.
    void startApplication();
    // The sign-in page's controller with the demo account typed in.
    LoginController& signInPage();

    // Real I/O only; the clock stands still.
    static bool settle(const std::function<bool()>& done) { return waitUntil(done, 10000); }
    // Real I/O and fake time in steps of 100 ms.
    bool drive(const std::function<bool()>& done, int steps = 100);
    int requests(const QString& path) { return int(service().requestsTo(path).size()); }
    static QString route();
    static AuthenticationRepository* session();
    static platform::WindowManager* windows();

    TempDir home;
    QList<QPair<const char*, QByteArray>> saved;
    QtMessageHandler previousHandler = nullptr;
    FakeClock clock;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<QWidget> window;
    engine::View* view = nullptr;
    QList<int> exitCodes;
    QByteArray previousToken;
    QByteArray previousRefresh;
};

} // namespace zarvi::test
