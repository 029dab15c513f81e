/*
 * Builds a running application around the account pages for each test and drives it as a user
 * would. SetUp() goes from the local service through the client and the shared container to a
 * navigator in a visible window, and TearDown() takes this apart starting with the window. Helpers
 * that type, click or open a route end in settle(), so the test sees the result of the events they
 * caused. Flows that need both replies and timers go through drive(), which alternates real
 * waiting with steps of the fake clock.
 */
#include "tests/account/account_fixture.h"

#include "common/widgets/z_text_form_field.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/storage/remembered_sign_in_store.h"
#include "features/account/verification/otp_code_form.h"
#include "features/account/verification/otp_text_field.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "routes/z_app_route.h"
#include "routes/z_page_not_found.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QVBoxLayout>

namespace zarvi::test {

void AccountTest::SetUp()
{
    LocalServiceFixture::SetUp();
    // The base fixture comes first because addPat() creates the account in that fixture's service.
    addPat();
    Clock::setInstance(&clock);
    ZAppTheme::apply(*qApp);
    LocaleSettings::instance().setLocale(AppLocale::en);
    ASSERT_TRUE(store.open(folder.path()));
    ServiceContainer::instance().clear();
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    RememberedSignInStore::setDefaultCredentialStore(&credentials);

    // These hooks capture the fixture, so TearDown() must reset them before it goes. The route
    // hook reads navigator when it runs, which is why it can be installed while that pointer is
    // still null.
    NetworkHooks network;
    network.debugLog = [this](const QString& line) { debugLines.append(line); };
    Network::install(network);
    SessionHooks session;
    session.replaceAllRoutes = [this](const QString& route) { navigator->offAllNamed(route); };
    Session::install(session);

    client = std::make_unique<HttpClient>();
    client->setBaseUrl(service().baseUrl());
    client->setStore(&store);
    client->setDevelopment(true);
    ServiceContainer& container = ServiceContainer::instance();
    repository = container.put(new AuthenticationRepository(container, client.get(), &store), true);
    container.alias<SessionState, AuthenticationRepository>();
    container.put(new NetworkManager(container, &connectivity), true);
    // The pages' own store is the program's, as the program registers it.
    container.lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });

    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(container, window.get());
    navigator->setRoutes(ZAppRoute::pages());
    navigator->setUnknownRoute(ZAppRoute::unknownRoute());
    navigator->setHomePage([] { return new QWidget; });
    layout->addWidget(navigator);
    window->show();
    navigator->start(QString());
    settle();
}

void AccountTest::TearDown()
{
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    // Pages go first, while the repository and client they may use still exist. The container is
    // cleared next, and the client follows because the repository was built on its raw pointer.
    // The settle() calls between let posted deletions run before the next layer disappears.
    window.reset();
    navigator = nullptr;
    settle();
    ServiceContainer::instance().clear();
    repository = nullptr;
    settle();
    client.reset();
    RememberedSignInStore::setDefaultCredentialStore(nullptr);
    Session::reset();
    Network::reset();
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

void AccountTest::settle()
{
    // One event can post another or ask for a deletion, so a single pass may leave work behind.
    // Deferred deletions are sent explicitly because processEvents() alone does not deliver them
    // here.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool AccountTest::drive(const std::function<bool()>& done, int steps)
{
    // The condition is tested before each advance, so fake time stops as soon as it holds. With
    // the default 200 steps, at most 200 x 50 = 10000 units of fake time pass.
    for (int i = 0; i < steps; ++i) {
        if (waitUntil(done, 20))
            return true;
        clock.advance(50);
    }
    // All the fake time is given; real I/O may still be on its way on a
    // loaded machine.
    return waitUntil(done);
}

// Skips the sign-in page: the token and user record are written straight to the store, where the
// repository then finds the user. A failed ASSERT leaves only this helper, and the calling test
// runs on.
void AccountTest::signIn(const QString& email, const QString& password)
{
    const HttpReply reply = post(QStringLiteral("auth/signin"),
                                 QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    ASSERT_EQ(reply.status, 200);
    const QJsonObject data = reply.body.value(QStringLiteral("data")).toObject();
    store.write(QStringLiteral("token"), data.value(QStringLiteral("access_token")));
    // The manager is local and owns the reply, so the body is copied out before the lambda
    // returns. Only the body is filled in; the status is not.
    const HttpReply info = [&] {
        // The user record as the session stores it.
        QNetworkAccessManager network;
        QNetworkRequest request(url(QStringLiteral("auth/user-info")));
        request.setRawHeader("Authorization",
                             "Bearer " + data.value(QStringLiteral("access_token")).toString().toLatin1());
        QNetworkReply* r = network.get(request);
        waitUntil([r] { return r->isFinished(); });
        HttpReply out;
        out.body = QJsonDocument::fromJson(r->readAll()).object();
        r->deleteLater();
        return out;
    }();
    store.write(QStringLiteral("currentUser"), info.body.value(QStringLiteral("data")));
    ASSERT_TRUE(repository->authUser().has_value());
    // Requests made by the sign-in itself must not count in a test's requests() or lastBody().
    service().clearRequestLog();
}

void AccountTest::addPat()
{
    // A reference, so the two fields below change the service's own record.
    local_service::AuthState::User& user = auth().addUser(kPatEmail, kPatPassword, true);
    user.displayName = QStringLiteral("Pat Doe");
    user.country = QStringLiteral("VN");
}

void AccountTest::open(const QString& route, const QVariant& arguments)
{
    navigator->offAllNamed(route, arguments);
    settle();
}

void AccountTest::remember(const QString& email, const QString& password, int daysAgo)
{
    store.write(RememberedSignInStore::kEmailKey, email);
    // The save time is stepped back in local calendar days: daysAgo = 3 gives the same time of day
    // three dates earlier.
    store.write(RememberedSignInStore::kSaveTimeKey,
                RememberedSignInStore::formatSaveTime(Clock::instance().now().toLocalTime().addDays(-daysAgo)));
    credentials.secrets.insert(RememberedSignInStore::kPasswordEntry, password);
}

QStringList AccountTest::routeNames() const
{
    QStringList names;
    for (const RouteInfo& route : navigator->routes())
        names << route.name;
    return names;
}

QString AccountTest::topPageName() const
{
    const auto page = navigator->topPage();
    return page ? page->name : QString();
}

QVariantMap AccountTest::topPageArguments() const
{
    const auto page = navigator->topPage();
    return page ? page->arguments.toMap() : QVariantMap();
}

// The route on top can be a dialog, unlike the page that topPage() looks up. find() searches this
// widget first, so a dialog's field wins over one of the same name on the page.
QWidget* AccountTest::topWidget() const
{
    const auto top = navigator->top();
    return top ? navigator->widgetOf(top->id) : nullptr;
}

QWidget* AccountTest::topPage() const
{
    const auto page = navigator->topPage();
    return page ? navigator->widgetOf(page->id) : nullptr;
}

ZTextFormField* AccountTest::field(const QString& name) const
{
    return find<ZTextFormField>(name);
}

void AccountTest::type(const QString& fieldName, const QString& text)
{
    ZTextFormField* f = field(fieldName);
    ASSERT_NE(f, nullptr) << fieldName.toStdString();
    f->lineEdit()->setFocus();
    // Old text is selected and erased first, so typing replaces it, and an empty `text` just
    // clears the field.
    f->lineEdit()->selectAll();
    QTest::keyClick(f->lineEdit(), Qt::Key_Backspace);
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(f->lineEdit(), c.toLatin1());
        else
            f->lineEdit()->insert(QString(c)); // as an input method would
    }
    settle();
}

void AccountTest::click(const QString& buttonName)
{
    QAbstractButton* button = find<QAbstractButton>(buttonName);
    ASSERT_NE(button, nullptr) << buttonName.toStdString();
    // click() does nothing on a disabled button, so a test that expects an effect must check for
    // it.
    button->click();
    settle();
}

OtpCodeForm* AccountTest::codeForm() const
{
    QWidget* top = topWidget();
    return top ? top->findChild<OtpCodeForm*>() : nullptr;
}

void AccountTest::typeCode(const QString& code)
{
    OtpCodeForm* form = codeForm();
    ASSERT_NE(form, nullptr);
    // Each box gets its own focus and key. A shorter code such as "482" fills the first three
    // boxes and leaves the rest alone; characters after the sixth are dropped.
    for (int i = 0; i < code.size() && i < 6; ++i) {
        QLineEdit* input = form->box(i)->input();
        input->setFocus();
        QTest::keyClick(input, code.at(i).toLatin1());
    }
    settle();
}

QStringList AccountTest::noticeTitles() const
{
    QStringList titles;
    for (const ZNotificationModel& model : ZLoaders::notifications().values())
        titles << model.title;
    return titles;
}

bool AccountTest::loaderOpen() const
{
    return ZFullScreenLoader::isLoaderOpen();
}

QJsonObject AccountTest::lastBody(const QString& path) const
{
    // The newest request wins. An empty object can mean that no request was made, so check
    // requests() when that matters.
    const auto log = const_cast<AccountTest*>(this)->service().requestsTo(path);
    return log.isEmpty() ? QJsonObject() : log.last().jsonBody();
}

bool AccountTest::logged(const QString& text) const
{
    for (const QString& line : debugLines)
        if (line.contains(text))
            return true;
    return false;
}

} // namespace zarvi::test
