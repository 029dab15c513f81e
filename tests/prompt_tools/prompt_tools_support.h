#pragma once
// The template cards, prompt section and save-prompt dialog over a real
// navigator, with the saved-prompt store talking to the local photo service
// over real HTTP, a fake clock, and a picture source of the test's.
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/models/addon_model.h"
#include "data/repositories/user_prompt_repository.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "localization/locale_settings.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/user_prompt_state.h"
#include "utils/network/http_client.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace zarvi {
class AddonDetailController;
} // namespace zarvi

namespace zarvi::test {

// Serves a coloured picture for every address (none for "fail" in it) and
// records each address and size asked for.
class RecordingImageSource : public TemplateImageSource {
public:
    QCoro::Task<QImage> load(QString address, QSize pixels) override;
    QList<QPair<QString, QSize>> asked;
};

// A second signed-in user of the same service: its own key-value store,
// client and saved-prompt store.
struct OtherUser {
    static inline const QString kToken = QStringLiteral("tok-prompt-other-9d4b-secret");
    TempDir folder;
    KeyValueStore store;
    std::unique_ptr<HttpClient> client;
    UserPromptRepository* prompts = nullptr; // registered in the container it was made for
};

class PromptToolsTest : public LocalServiceFixture {
protected:
    static inline const QString kToken = QStringLiteral("tok-prompt-7c1e-secret");
    static inline const QString kVersion = QStringLiteral("1.22.0 (dev)");

    void SetUp() override;
    void TearDown() override;

    local_service::UserPromptState& promptState() { return local_service::UserPromptState::of(service()); }
    // The owner the test's token speaks for on the service.
    QString owner() { return promptState().ownerOf(kToken); }
    // Seeds the service's list and fetches it into the store.
    void seedPrompts(const QList<QJsonObject>& records);
    // A second user whose saved-prompt store is registered in `container`
    // and has fetched `records` (seeded on the service for that user).
    std::unique_ptr<OtherUser> otherUserIn(ServiceContainer& container, const QList<QJsonObject>& records = {});
    // Registers a workspace whose current add-on is `addon`.
    AddonDetailController& workspaceWith(const AddonModel& addon);
    static AddonModel addon(const QString& key, const QString& nameEn, const QString& nameVi = {});
    // Runs the task until it ends (real I/O).
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        std::optional<T> value;
        bool done = false;
        auto runner = [](QCoro::Task<T> running, std::optional<T>& out, bool& finished) -> QCoro::Task<> {
            out.emplace(co_await std::move(running));
            finished = true;
        }(std::move(task), value, done);
        EXPECT_TRUE(waitUntil([&] { return done; })) << "the call did not end";
        return *value;
    }
    bool logged(const QString& fragment) const;
    QString topRouteName() const;
    QWidget* topWidget() const;
    void settle();

    // The notices shown once their delay has passed.
    QList<ZNotificationModel> shown();
    // An empty file of `size` bytes in the test folder (no blocks written).
    QString sparse(const QString& name, qint64 size);
    // A column like the settings panel's, 400 wide inside its margins, shown.
    static std::unique_ptr<QWidget> settingsPanel(QWidget* content, int height);
    // `name` tagged with the language of `locale` ("grid_vi").
    static QString taggedName(const QString& name, AppLocale locale);
    // Once the template pictures are in: checks that every text shows whole
    // and writes the picture of `root` to `area` as `tagged`.
    void checkPicture(QWidget* root, const QString& area, const QString& tagged);

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    std::unique_ptr<HttpClient> client;
    UserPromptRepository* repository = nullptr;
    RecordingImageSource images;
    Observable<bool> connected{true};
    QWidget window;
    Navigator* navigator = nullptr;
    QStringList debugLines;
};

} // namespace zarvi::test
