/*
 * Builds and dismantles the surroundings of the workspace tests: a controller in the process-wide
 * container, a controllable source of keyboard modifiers, and fakes registered in place of the job
 * services and settings holders. SetUp empties what is shared before a controller is made, and
 * tests then install the fakes they need. Lookups of settings holders go through callbacks that
 * point back into the fixture, so TearDown has to cut those before the fixture's own fakes are
 * destroyed.
 */
#include "workspace_support.h"

#include <QCoreApplication>

namespace zarvi::test {

void WorkspaceTest::SetUp()
{
    ServiceContainer::instance().clear();
    AddonSettingsHolders::clear();
    // The callback reads the member at each click, so a later hold() takes effect without
    // installing it again. It captures the fixture, which is why TearDown replaces it with an
    // empty one.
    AddonDetailController::setModifierSource([this] { return m_modifiers; });
    if (registerInSetUp)
        makeController();
}

void WorkspaceTest::TearDown()
{
    ServiceContainer::instance().clear();
    AddonSettingsHolders::clear();
    AddonDetailController::setModifierSource({});
    // Deferred deletions of disposed holders.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The fakes go last: the callbacks holding raw pointers to them are gone by now, and the
    // deferred deletions have run.
    m_holders.clear();
}

// A second call makes c() refer to the new controller, so references obtained earlier should not
// be used after it.
AddonDetailController& WorkspaceTest::makeController(AddonDetailController::Options options)
{
    m_controller = ServiceContainer::instance().put(
        new AddonDetailController(ServiceContainer::instance(), std::move(options)), true);
    return *m_controller;
}

ImageModelPtr WorkspaceTest::image(const QString& uuid)
{
    return ImageModel::create(uuid);
}

QList<ImageModelPtr> WorkspaceTest::fill(int n)
{
    QList<ImageModelPtr> images;
    for (int i = 0; i < n; ++i)
        images.append(image(QStringLiteral("u%1").arg(i)));
    c().workspaceImages.assign(images);
    return images;
}

namespace {
template <class Interface, class Fake>
Fake& installFake()
{
    auto* fake = new Fake;
    // The interface is named explicitly so that the fake is registered under the type by which it
    // is looked up, not under its own class.
    ServiceContainer::instance().put<Interface>(fake, true);
    return *fake;
}
} // namespace

FakeApplyQueue& WorkspaceTest::installQueue()
{
    return installFake<ApplyQueueImageState, FakeApplyQueue>();
}

FakeTracker& WorkspaceTest::installTracker()
{
    return installFake<AddonJobImageState, FakeTracker>();
}

FakeServerPrep& WorkspaceTest::installServerPrep()
{
    return installFake<WorkspaceServerPrep, FakeServerPrep>();
}

FakePolling& WorkspaceTest::installPolling()
{
    return installFake<FaceDetectPolling, FakePolling>();
}

FakeConsumer& WorkspaceTest::installConsumer()
{
    return installFake<FaceDetectQueueConsumer, FakeConsumer>();
}

FakeHolder& WorkspaceTest::installHolder(AddonSettingsHolderKind kind, bool masks)
{
    auto holder = std::make_unique<FakeHolder>(holderName(kind), &journal, masks);
    FakeHolder* raw = holder.get();
    m_holders[kind] = std::move(holder);
    m_registered[kind] = true;
    // Registration is checked on each lookup, so setRegistered can hide a holder and bring it back
    // while the fake and its recorded state live on.
    AddonSettingsHolders::install(
        kind, [this, kind, raw]() -> AddonSettingsHolder* { return m_registered[kind] ? raw : nullptr; });
    return *raw;
}

void WorkspaceTest::installEveryHolder()
{
    // The loop relies on the kinds being numbered from 0 with InpaintWhiteMask last. A kind added
    // after it would not be covered.
    for (int k = 0; k <= int(AddonSettingsHolderKind::InpaintWhiteMask); ++k) {
        const auto kind = AddonSettingsHolderKind(k);
        installHolder(kind, kind == AddonSettingsHolderKind::RemoveObject ||
                                kind == AddonSettingsHolderKind::InpaintWhiteMask);
    }
}

QStringList uuidsOf(const QList<ImageModelPtr>& images)
{
    QStringList uuids;
    for (const ImageModelPtr& image : images)
        uuids.append(image ? image->uuid : QStringLiteral("<null>"));
    return uuids;
}

} // namespace zarvi::test
