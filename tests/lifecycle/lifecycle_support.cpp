#include "tests/lifecycle/lifecycle_support.h"

#include "localization/locale_settings.h"
#include "utils/network/network_hooks.h"

namespace zarvi::test {

namespace {
LogCapture* g_capture = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_capture)
        g_capture->append(message);
}
} // namespace

QCoro::Task<bool> asBool(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

LogCapture::LogCapture() : m_previous(qInstallMessageHandler(capture))
{
    g_capture = this;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

int LogCapture::count(const QString& fragment) const
{
    int found = 0;
    for (const QString& line : m_lines)
        if (line.contains(fragment))
            ++found;
    return found;
}

int RecordingPrompts::count(const QString& kind) const
{
    int found = 0;
    for (const Note& note : notes)
        if (note.kind == kind)
            ++found;
    return found;
}

QCoro::Task<> RecordingPrompts::openMaintenanceDialog(MaintenanceDialogContent content, std::function<void()> exit,
                                                      std::function<void()> checkAgain)
{
    ++maintenanceOpened;
    maintenance = content;
    onExit = std::move(exit);
    onCheckAgain = std::move(checkAgain);
    m_open.emplace();
    Completer<bool> open = *m_open;
    co_await open.future();
}

bool RecordingPrompts::closeMaintenanceDialog()
{
    if (!m_open)
        return false;
    ++maintenanceClosed;
    Completer<bool> open = *m_open;
    m_open.reset();
    open.complete(true);
    return true;
}

void RecordingPrompts::openUpdateDialog(UpdateDialogContent content)
{
    ++updateOpened;
    update = std::move(content);
}

void RecordingPrompts::successSnackBar(const QString& title, const QString& message)
{
    notes.append({QStringLiteral("success"), title, message});
}

void RecordingPrompts::errorSnackBar(const QString& title, const QString& message)
{
    notes.append({QStringLiteral("error"), title, message});
}

void RecordingPrompts::warningSnackBar(const QString& title, const QString& message)
{
    notes.append({QStringLiteral("warning"), title, message});
}

void RecordingPrompts::customToast(const QString& message)
{
    notes.append({QStringLiteral("toast"), {}, message});
}

void LifecycleTest::SetUp()
{
    LocalServiceFixture::SetUp();
    Clock::setInstance(&clock);
    ASSERT_TRUE(store.open(folder.path()));
    LifecyclePrompts::install(&processPrompts);
    LocaleSettings::instance().setLocale(AppLocale::en);
    client = std::make_unique<HttpClient>();
    client->setBaseUrl(service().baseUrl());
    client->setStore(&store);
}

void LifecycleTest::TearDown()
{
    client.reset();
    Network::reset();
    LifecyclePrompts::install(nullptr);
    EXPECT_EQ(processPrompts.maintenanceOpened + processPrompts.updateOpened + processPrompts.updateClosed +
                  processPrompts.loadingShown + processPrompts.loadingStopped + int(processPrompts.notes.size()),
              0)
        << "a service reached the process-wide prompts";
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

bool LifecycleTest::waitForRequests(const QString& path, int requests)
{
    return waitUntil([&] { return service().requestsTo(path).size() >= requests; }, 10000);
}

} // namespace zarvi::test
