// The tracker's start: the processes of the stored active rows are taken
// up again (state, add-on key, queue and backup polling), editor jobs and
// ended rows are left alone, and a state that exists is never replaced.
#include "tests/addon_tracking/tracker_support.h"

#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

class TrackerRecovery : public TrackerTest {
protected:
    QString serviceProcess(const QString& key)
    {
        return state().startProcess(key, QJsonObject{}, QString(), QString(), false).id;
    }
    void storeAll(const QList<std::tuple<QString, QString, QString>>& rows)
    {
        for (const auto& [id, status, serviceName] : rows) {
            auto done = run(storeRow(id, status, serviceName));
            ASSERT_FALSE(done->error);
        }
    }
};

TEST_F(TrackerRecovery, StoredRunningRowsAreRebuiltAndTheOthersLeftAlone)
{
    struct Row {
        QString status;
        QString serviceName;
        bool rebuilt;
        std::optional<QString> key;
    };
    const QList<Row> table{
        {"Processing", "Portrait", true, QStringLiteral("portrait")},
        {"PENDING", " upscale ", true, QStringLiteral("upscale")},
        {"new", "", true, std::nullopt},
        {"failed", "portrait", false, QStringLiteral("portrait")},
        {"processing", "applyChanges", false, std::nullopt},
        {"pending", "APPLY_CHANGES", false, std::nullopt},
    };
    QStringList ids;
    for (const Row& r : table) {
        ids.append(serviceProcess(QStringLiteral("portrait")));
        storeAll({{ids.last(), r.status, r.serviceName}});
    }
    // The service names the add-on in every answer and report ("pending" is
    // published when a process starts). Until one arrives, the key of a row
    // stored without a service name is none: the broker is held back and the
    // first status lookups are held until the rebuilt states are checked.
    brokerGate.emplace();
    for (int i = 0; i < 3; ++i)
        service().setStalled(statusPath(ids.at(i)));
    // The "failed" row is stored active by the create; it is still not rebuilt.
    startTracker();
    ASSERT_TRUE(settle([&] { return tracker->processStates.size() == 3 && service().stalledCount() == 3; }));
    for (int i = 0; i < table.size(); ++i) {
        SCOPED_TRACE((table.at(i).status + " / " + table.at(i).serviceName).toStdString());
        const ProcessStatePtr s = stateOf(ids.at(i));
        ASSERT_EQ(bool(s), table.at(i).rebuilt);
        if (!s) {
            EXPECT_FALSE(polling->isPolling(ids.at(i)));
            continue;
        }
        EXPECT_TRUE(s->isProcessing.value());
        EXPECT_EQ(s->message.value(), QStringLiteral("stored text"));
        EXPECT_EQ(s->progress.value(), 0.0);
        EXPECT_TRUE(s->queueWaitStartAt.hasValue());
        EXPECT_EQ(tracker->addonServiceSlugForProcess(ids.at(i)), table.at(i).key);
        EXPECT_EQ(tracker->uuidsForAddonProcess(ids.at(i)), std::nullopt) << "images are not stored";
        EXPECT_TRUE(polling->isPolling(ids.at(i)));
    }
    EXPECT_FALSE(broker->hasConsumer(ids.at(2)));
    // The lookups fail (backup polling goes on at its next tick), and the
    // broker is let through.
    for (int i = 0; i < 3; ++i)
        service().setStalled(statusPath(ids.at(i)), false);
    service().releaseStalled();
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 0 && polling->pollsUnderway() == 0; }));
    brokerGate->complete(true);
    // Each rebuilt process's queue is consumed once the broker is ready.
    ASSERT_TRUE(settle([&] {
        return broker->hasConsumer(ids.at(0)) && broker->hasConsumer(ids.at(1)) && broker->hasConsumer(ids.at(2));
    }));
    EXPECT_FALSE(broker->hasConsumer(ids.at(3)));
    EXPECT_FALSE(broker->hasConsumer(ids.at(4)));
    EXPECT_EQ(tracker->countAddonJobsInFlight(), 3);
    // The service's "pending" report (on the process and the user queue)
    // names the add-on: the row without a service name learns its key.
    ASSERT_TRUE(settle([&] { return handled(ids.at(2)) == 2 && tracker->reportsInProgress() == 0; }));
    EXPECT_EQ(tracker->addonServiceSlugForProcess(ids.at(2)), std::optional<QString>(QStringLiteral("portrait")));

    // A rebuilt process ends through the broker like any other.
    state().completeProcess(ids.at(0));
    ASSERT_TRUE(
        settle([&] { return stateOf(ids.at(0))->terminalStatus.hasValue() && tracker->reportsInProgress() == 0; }));
    EXPECT_EQ(stateOf(ids.at(0))->terminalStatus.value(), std::optional<QString>(QStringLiteral("success")));
    EXPECT_EQ(row(ids.at(0))->status, std::optional<QString>(QStringLiteral("success")));
}

TEST_F(TrackerRecovery, AStateThatExistsSurvivesEveryLaterEmissionAndNoPollingMarkIsUndone)
{
    const QString running = serviceProcess(QStringLiteral("portrait"));
    // Its backup polls say 40 % as the report below does.
    state().scriptProcess(running, {.steps = {{.status = QStringLiteral("processing"), .progress = 40.0}}});
    storeAll({{running, QStringLiteral("pending"), QStringLiteral("portrait")}});
    startTracker();
    ASSERT_TRUE(settle([&] { return bool(stateOf(running)); }));
    // Everything the service sends of it is applied first, so that none of
    // it comes after the report below: its "pending" and the scripted step
    // (each on the process and the user queue) and the first poll's answer.
    ASSERT_TRUE(settle(
        [&] { return handled(running) == 5 && tracker->reportsInProgress() == 0 && polling->pollsUnderway() == 0; }));
    const ProcessStatePtr kept = stateOf(running);
    AddonResponse progress;
    progress.processId = running;
    progress.status = QStringLiteral("processing");
    progress.progress = 40;
    auto applied = run(tracker->handleProcessResult(running, progress));
    ASSERT_FALSE(applied->error);
    ASSERT_EQ(kept->progress.value(), 40.0);

    // Registered without backup polling: the watch must not poll it.
    const QString quiet = serviceProcess(QStringLiteral("portrait"));
    AddonProcessManagementController::NewProcess process;
    process.processId = quiet;
    process.serviceName = QStringLiteral("portrait");
    process.imageUuids = {QStringLiteral("quiet-image")};
    process.polling = false;
    auto registered = run(tracker->createProcess(process));
    ASSERT_FALSE(registered->error);

    // More emissions of the active rows.
    const QString later = serviceProcess(QStringLiteral("portrait"));
    storeAll({{later, QStringLiteral("processing"), QStringLiteral("portrait")}});
    ASSERT_TRUE(settle([&] { return bool(stateOf(later)); }));
    EXPECT_EQ(stateOf(running), kept);
    EXPECT_EQ(kept->progress.value(), 40.0);
    EXPECT_TRUE(tracker->isAddonPollingDisabled(quiet));
    EXPECT_FALSE(polling->isPolling(quiet));
    EXPECT_TRUE(polling->isPolling(later));
}

} // namespace
