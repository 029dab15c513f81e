#pragma once
// The gallery's state holder on a REST client of its own against the local
// photo service (a token in a key-value store of the test's folder), the
// fake clock, a connectivity monitor fed by the test, recorded prompts and
// the debug lines.
#include "core/clock.h"
#include "data/repositories/addon_repository.h"
#include "features/gallery/addon_render_photo_controller.h"
#include "platform/connectivity.h"
#include "tests/lifecycle/lifecycle_support.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/service_state.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <memory>

namespace zarvi::test {

// The operating system's link reports, given by the test.
class ReportedLinks final : public platform::Connectivity {
public:
    QList<platform::ConnectivityKind> kinds{platform::ConnectivityKind::ethernet};
    QList<platform::ConnectivityKind> checkConnectivity() const override { return kinds; }
    QString backendName() const override { return QStringLiteral("test"); }
};

class GalleryTest : public LocalServiceFixture {
protected:
    static inline const QString kListPath = QStringLiteral("ai-addons/list-render-photos");

    void SetUp() override;
    void TearDown() override;

    // Registers the gallery's state as its binding does (onInit starts the
    // first load) and waits until that load ended.
    AddonRenderPhotoController& open();
    // Registers it without waiting.
    AddonRenderPhotoController& registerGallery();
    AddonRenderPhotoController& gallery() { return *m_gallery; }
    bool idle() const;
    // Real I/O until nothing of the gallery runs.
    bool settle();

    // Deletes what removals from the container handed to the event loop.
    static void deleteRemoved();
    // Sends one more request through the gallery's client and waits until it
    // has been answered: every request the code sent before it has then
    // reached the local service (and its log). What a check that nothing
    // was asked for waits on.
    bool catchUpWithTheService();

    // Connectivity as the monitor reports it; waits until its flag follows.
    void goOffline();
    void goOnline();

    local_service::ServiceState& state() { return local_service::ServiceState::of(service()); }
    int listRequests() const;
    QList<int> requestedPages() const;
    // One item of the list reply; an empty `id` or `imageUrl` is sent empty.
    static QJsonObject item(const QString& id, const QString& imageUrl,
                            const QString& status = QStringLiteral("completed"));
    // The next reply of the list route.
    void scriptPage(const QJsonArray& items, int times = 1);
    static QStringList uuids(const QList<RenderPhotoModel>& photos);
    static QStringList seededUuids(int from, int to); // "seed-photo-045" … newest first, 1-based positions

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<AddonRepository> addons;
    ReportedLinks links;
    RecordingPrompts prompts; // the program's container's
    RecordingPrompts processPrompts; // installed as the process-wide prompts
    LogCapture log;
    int photoChanges = 0;

private:
    AddonRenderPhotoController* m_gallery = nullptr;
};

} // namespace zarvi::test
