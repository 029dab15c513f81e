/*
 * Supplies the shared fixture and the fakes that stand in for the services around the workspace
 * controller. The fakes work in two directions: a test fills public fields to decide what the
 * controller is told, and reads other public fields to see what the controller asked for. The
 * fixture registers them and hands back references, so both can be done after installation.
 * Settings holders write to one common journal, which makes the order of calls across several
 * holders visible.
 */
#pragma once
#include "core/service_container.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_settings_holder.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace zarvi::test {

// Declared ahead of the fakes because FakeServerPrep calls it from an inline method.
QStringList uuidsOf(const QList<ImageModelPtr>& images);

// Busy marks and the queue count are set separately, so a test that needs both has to fill both.
class FakeApplyQueue final : public ApplyQueueImageState {
public:
    bool isImageBusyForNewApply(const QString& uuid) const override { return busy.contains(uuid); }
    int queuedItemCount() const override { return queued; }
    // The request is recorded even for a uuid that was not busy. The busy mark is lifted too, so
    // later queries see the image as free, while queued stays unchanged.
    void removeQueuedItemByUuid(const QString& uuid) override
    {
        removed.append(uuid);
        busy.remove(uuid);
    }
    QSet<QString> busy;
    int queued = 0;
    QStringList removed;
};

// The set of uuids and the job count are independent. Filling inFlight does not raise jobs.
class FakeTracker final : public AddonJobImageState {
public:
    bool hasInFlightAddonWorkForUuid(const QString& uuid) const override { return inFlight.contains(uuid); }
    int countAddonJobsInFlight() const override { return jobs; }
    QSet<QString> inFlight;
    int jobs = 0;
};

class FakeServerPrep final : public WorkspaceServerPrep {
public:
    // A null image is recorded as an empty string, so the call still leaves a trace. In enqueued,
    // which is filled through uuidsOf, a null shows up as "<null>" instead.
    void prefetchForView(const ImageModelPtr& image) override { prefetched.append(image ? image->uuid : QString()); }
    void enqueueForBackgroundPrep(const QList<ImageModelPtr>& images) override { enqueued.append(uuidsOf(images)); }
    // Only the number of cancellations is kept. The recorded lists and the prepping set are left
    // as they are.
    void cancelAllForAddonSwitch() override { ++cancels; }
    bool isPreppingForImage(const QString& uuid) const override { return prepping.contains(uuid); }
    void removeFromBackgroundQueue(const QString& uuid) override { dequeued.append(uuid); }
    QStringList prefetched;
    int cancels = 0;
    QSet<QString> prepping;
    QStringList dequeued;
    QStringList enqueued;
};

class FakePolling final : public FaceDetectPolling {
public:
    void stopAllPolling() override { ++stops; }
    int stops = 0;
};

class FakeConsumer final : public FaceDetectQueueConsumer {
public:
    void stopConsuming(const QString& queueName) override { stopped.append(queueName); }
    QStringList stopped;
};

// A settings holder that writes what is asked of it into a shared journal
// ("reset:<name>", "fetch:<name>", "startOver:<name>:<uuid>").
class FakeHolder final : public AddonSettingsHolder, public MaskPaintInteraction {
public:
    // The journal is not owned and must outlive the holder. The fixture passes its own member, so
    // all its holders write into the same list.
    FakeHolder(QString name, QStringList* journal, bool masks)
        : m_name(std::move(name)), m_journal(journal), m_masks(masks)
    {
    }
    void resetWorkspaceFields() override { m_journal->append(QStringLiteral("reset:") + m_name); }
    QCoro::Task<> fetchTemplates() override
    {
        // The entry is written before the possible failure, so a fetch that fails still appears in
        // the journal.
        m_journal->append(QStringLiteral("fetch:") + m_name);
        // The exception is thrown inside a coroutine, so it is kept in the task and reaches the
        // caller when the task is awaited, not at the call itself.
        if (failFetch)
            throw std::runtime_error("templates unavailable");
        co_return;
    }
    QCoro::Task<> confirmAndResetFromBeginning(ImageModelPtr image) override
    {
        m_journal->append(QStringLiteral("startOver:") + m_name + QLatin1Char(':') + (image ? image->uuid : QString()));
        co_return;
    }
    // The object serves as its own mask interface, but admits to it only if built with masks.
    // Without them, callers get null even if maskStates has entries.
    MaskPaintInteraction* maskPaintInteraction() override { return m_masks ? this : nullptr; }
    // An image without an entry gives no value, which keeps "nothing known" apart from any actual
    // upload state.
    std::optional<MaskUploadState> stateFor(const QString& uuid) const override
    {
        const auto it = maskStates.constFind(uuid);
        if (it == maskStates.constEnd())
            return std::nullopt;
        return *it;
    }
    QHash<QString, MaskUploadState> maskStates;
    bool failFetch = false;

private:
    QString m_name;
    QStringList* m_journal;
    bool m_masks;
};

// A workspace state holder registered in the application's container, with
// the job services and settings holders a test installs.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the holder with these options (SetUp registers one with
    // defaults unless `registerInSetUp` is false).
    AddonDetailController& makeController(AddonDetailController::Options options = {});
    // Valid only once makeController has run. A fixture that turns registerInSetUp off must call
    // it before using c(), fill() or anything else that goes through the controller.
    AddonDetailController& c() { return *m_controller; }

    // n images "u0".."u<n-1>" put into the workspace.
    QList<ImageModelPtr> fill(int n);
    // The image is only created, not put into the workspace, so it can stand for an outsider or
    // for a copy that shares a uuid with an image in the strip.
    static ImageModelPtr image(const QString& uuid);

    // The modifiers every click sees.
    void hold(Qt::KeyboardModifiers modifiers) { m_modifiers = modifiers; }

    FakeApplyQueue& installQueue();
    FakeTracker& installTracker();
    FakeServerPrep& installServerPrep();
    FakePolling& installPolling();
    FakeConsumer& installConsumer();
    // A holder for `kind`, found while `registered` holds.
    FakeHolder& installHolder(AddonSettingsHolderKind kind, bool masks = false);
    void installEveryHolder();
    // Affects only whether the holder is found. It does not create one, so installHolder must have
    // been called for the kind, and that call sets the flag to true again.
    void setRegistered(AddonSettingsHolderKind kind, bool registered) { m_registered[kind] = registered; }

    // SetUp reads this flag, so a derived fixture has to change it earlier, for instance in its
    // constructor.
    bool registerInSetUp = true;
    QStringList journal;

private:
    AddonDetailController* m_controller = nullptr;
    Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
    // Owns the settings holders, one for each kind, so installing a kind again destroys the
    // earlier fake and ends the references to it.
    std::map<AddonSettingsHolderKind, std::unique_ptr<FakeHolder>> m_holders;
    std::map<AddonSettingsHolderKind, bool> m_registered;
};

// The uuids of a list of images, for readable comparisons.
QStringList uuidsOf(const QList<ImageModelPtr>& images);

} // namespace zarvi::test
