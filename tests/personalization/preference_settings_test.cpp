// The preferences holder against the local photo service's retention
// routes: per-user keys, first-start defaults, the service's allowed
// periods, language changes, refused and stale retention answers, the save
// step, and the saved-image store's expiry lookup.
#include "data/repositories/authentication/authentication_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "localization/locale_settings.h"
#include "tests/personalization/personalization_fixture.h"

#include <QJsonArray>

namespace zarvi::test {
namespace {

// One path serves both the question and the change of the period. Scripted and stalled answers are
// set by path alone, so whether the first question or a later PATCH meets them depends on when a
// test sets them, before or after the holder is made.
const QString kRetentionPath = QStringLiteral("users/me/image-retention");

QStringList listOf(const ObservableList<QString>& list)
{
    return list.values();
}

class PreferenceSettingsTest : public SignedInServiceTest {
protected:
    // The locale and the debug log's switch are reached through statics that outlive a test, so
    // both are set here. The last value of the switch in TheDebugLogSwitchIsTheLogsOwnObject is
    // true, and a new holder takes the current value as its saved one.
    void SetUp() override
    {
        SignedInServiceTest::SetUp();
        LocaleSettings::instance().setLocale(AppLocale::en);
        ZDebugLogController::logEnabled().set(false);
        // The debug log's switch is stored with the test's store.
        ServiceContainer::instance().lazyPutShared<KeyValueStore>([this] { return &store; });
        ServiceContainer::instance().lazyPut<ZDebugLogController>(
            [] { return new ZDebugLogController(ServiceContainer::instance()); }, true);
        SavedAddonImagesStore::setStore(&store);
        SavedAddonImagesStore::setServices(&ServiceContainer::instance());
    }
    void TearDown() override
    {
        // The store pointer is static while the store it points to belongs to this fixture, so it
        // is taken back before the fixture goes away.
        SavedAddonImagesStore::setStore(nullptr);
        SavedAddonImagesStore::setServices(nullptr);
        LocaleSettings::instance().setLocale(AppLocale::en);
        SignedInServiceTest::TearDown();
    }
    // Builds the key that getUserKey() gives for the signed-in demo user. It does not drop spaces
    // from the address as getUserKey() does, so the two agree as long as the demo address has
    // none.
    QString userKey(const QString& key) const { return demo->email + QLatin1Char('_') + key; }

    // The holder as GeneralBindings registers it, once its first retention
    // answer has been applied.
    PreviewSettingController& holder(bool waitForService = true)
    {
        // With waitForService false the holder comes back before the event loop has run for its
        // first question, which lets a test look at the values taken from defaults or from the
        // store. With true, the service's answer has already replaced them.
        ServiceContainer& container = ServiceContainer::instance();
        // Code that looks up RetentionPreference gets this same holder, not a second object with a
        // period of its own.
        container.alias<RetentionPreference, PreviewSettingController>();
        container.lazyPut<PreviewSettingController>(
            [this, &container] { return new PreviewSettingController(container, nullptr, &store); }, true);
        PreviewSettingController& created = container.find<PreviewSettingController>();
        if (waitForService) {
            // EXPECT and not ASSERT, because a fatal check returns without a value and this
            // function must return the holder.
            EXPECT_TRUE(waitUntil([&] { return logged(QStringLiteral("image retention từ API")); }));
        }
        return created;
    }
    // Runs a save to its end. A save the service refuses also passes these checks:
    // updateUserProfile() then ends without an error in its outcome, so a test has to look at the
    // log, the store and isFormChanged to tell the two apart.
    void save(PreviewSettingController& preferences)
    {
        auto outcome = run(preferences.updateUserProfile());
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error);
    }
    // Counts the changes sent, leaving out the holder's questions, which go to the same path with
    // another method.
    int patches()
    {
        int n = 0;
        for (const auto& request : service().requestsTo(kRetentionPath))
            n += request.method == QLatin1String("PATCH") ? 1 : 0;
        return n;
    }
};

TEST_F(PreferenceSettingsTest, KeysArePerUserByEMail)
{
    struct Case {
        std::optional<QString> email; // none: signed out
        bool withRecord;
        QString key;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("mai@example.com"), true, QStringLiteral("mai@example.com_PREVIEW_QUALITY")},
        {QStringLiteral("an nguyen@example.com"), true, QStringLiteral("annguyen@example.com_PREVIEW_QUALITY")},
        {QString(), true, QStringLiteral("PREVIEW_QUALITY")}, // no e-mail
        {QStringLiteral(""), true, QStringLiteral("PREVIEW_QUALITY")}, // empty e-mail
        {std::nullopt, false, QStringLiteral("PREVIEW_QUALITY")}, // nobody signed in
    };
    for (const Case& c : cases) {
        if (c.withRecord)
            signIn(c.email.value_or(QString()));
        else
            signOut();
        EXPECT_EQ(PreviewSettingController::getUserKey(QStringLiteral("PREVIEW_QUALITY")), c.key)
            << c.key.toStdString();
    }
}

TEST_F(PreferenceSettingsTest, AFirstStartTakesTheDefaultsAndTheServicePeriod)
{
    // Not waiting matters here: the checks up to the wait below see the holder before any answer.
    // An empty text and 0 days together mean that no period is known yet.
    PreviewSettingController& preferences = holder(false);
    EXPECT_EQ(preferences.qualityText.value(), QStringLiteral("2K"));
    EXPECT_EQ(preferences.autoClearCacheText.value(), QStringLiteral("20 GB"));
    EXPECT_TRUE(preferences.retentionText.value().isEmpty());
    EXPECT_EQ(preferences.retentionDays.value(), 0);
    EXPECT_FALSE(preferences.isFormChanged.value());

    ASSERT_TRUE(waitUntil([&] { return preferences.retentionDays.value() == 30; }));
    EXPECT_EQ(preferences.retentionText.value(), QStringLiteral("30 day"));
    // The answer moves the saved text together with the shown one. If just the shown text moved,
    // the form would count as changed although the user had touched nothing.
    EXPECT_EQ(preferences.savedRetention, QStringLiteral("30 day"));
    EXPECT_EQ(listOf(preferences.retentionOptions),
              (QStringList{QStringLiteral("7 day"), QStringLiteral("14 day"), QStringLiteral("30 day"),
                           QStringLiteral("60 day"), QStringLiteral("90 day")}));
    // The store gets bare numbers and not labels, so the period and the options can be read back
    // in whatever language is set at the next start.
    EXPECT_EQ(store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt(), 30);
    EXPECT_EQ(store.read(userKey(QStringLiteral("RETENTION_OPTIONS"))).toArray(), (QJsonArray{7, 14, 30, 60, 90}));
    EXPECT_FALSE(preferences.isFormChanged.value());
}

// Stored numbers that no int holds are not periods; the others keep their
// whole days.
TEST_F(PreferenceSettingsTest, StoredPeriodsBeyondAnIntAreLeftOut)
{
    // Traced through the reading: 7 stays, 1e19 and -1e300 are out of range, 2147483648.0 is one
    // more than the largest 32-bit int, 14.9 becomes 14 and the text "21" is read as 21. That
    // leaves 7, 14 and 21.
    store.write(userKey(QStringLiteral("RETENTION_OPTIONS")), QJsonArray{7, 1e19, -1e300, 2147483648.0, 14.9, "21"});
    store.write(userKey(QStringLiteral("IMAGE_RETENTION_DAYS")), 1e300);
    // The holder is taken without waiting, since the service's answer would replace the stored
    // options and period under test.
    PreviewSettingController& preferences = holder(false);
    EXPECT_EQ(listOf(preferences.retentionOptions),
              (QStringList{QStringLiteral("7 day"), QStringLiteral("14 day"), QStringLiteral("21 day")}));
    EXPECT_EQ(preferences.retentionDays.value(), 0);
    EXPECT_TRUE(preferences.retentionText.value().isEmpty());
}

TEST_F(PreferenceSettingsTest, AnEmptyListOfAllowedPeriodsKeepsTheStoredOnes)
{
    store.write(userKey(QStringLiteral("RETENTION_OPTIONS")), QJsonArray{7, 14, 30});
    store.write(userKey(QStringLiteral("IMAGE_RETENTION_DAYS")), 14);
    store.write(userKey(QStringLiteral("PREVIEW_QUALITY")), QStringLiteral("HD"));
    // Scripted before the holder exists, so its first question gets this answer. The empty
    // allowed_values must not wipe the options written above, or the page would have no periods
    // left to offer.
    service().script(
        kRetentionPath, 200,
        QJsonObject{{QStringLiteral("success"), true},
                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("image_retention_days"), 14},
                                                         {QStringLiteral("allowed_values"), QJsonArray{}}}}});
    PreviewSettingController& preferences = holder();
    EXPECT_EQ(listOf(preferences.retentionOptions),
              (QStringList{QStringLiteral("7 day"), QStringLiteral("14 day"), QStringLiteral("30 day")}));
    EXPECT_EQ(store.read(userKey(QStringLiteral("RETENTION_OPTIONS"))).toArray(), (QJsonArray{7, 14, 30}));
    EXPECT_EQ(preferences.qualityText.value(), QStringLiteral("HD"));
    EXPECT_EQ(preferences.retentionText.value(), QStringLiteral("14 day"));
}

TEST_F(PreferenceSettingsTest, ALanguageChangeRelabelsAndKeepsUnsavedValues)
{
    PreviewSettingController& preferences = holder();
    // The page's "After" form is a valid text too: the save reads the number 14 out of it.
    preferences.retentionText.set(QStringLiteral("After 14 days")); // the page's form
    save(preferences);
    ASSERT_FALSE(preferences.isFormChanged.value());

    LocaleSettings::instance().setLocale(AppLocale::vi);
    // The label is made again from the number, so "After 14 days" turns into the short "14 ngày".
    // The saved text has to follow, or the change of language alone would mark the form as
    // changed.
    EXPECT_EQ(preferences.retentionText.value(), QStringLiteral("14 ngày"));
    EXPECT_EQ(preferences.retentionOptions.at(0), QStringLiteral("7 ngày"));
    EXPECT_FALSE(preferences.isFormChanged.value());

    // With an unsaved choice only the option list follows the language.
    preferences.qualityText.set(QStringLiteral("Full HD"));
    ASSERT_TRUE(preferences.isFormChanged.value());
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    EXPECT_EQ(preferences.retentionOptions.at(0), QStringLiteral("7 天"));
    // Still Vietnamese although the options are now Chinese. The unsaved quality alone is enough
    // to hold back the text of the period, which itself was not edited.
    EXPECT_EQ(preferences.retentionText.value(), QStringLiteral("14 ngày"));
    EXPECT_EQ(preferences.qualityText.value(), QStringLiteral("Full HD"));
}

TEST_F(PreferenceSettingsTest, ARetentionTextWithoutDigitsSendsAndStoresNoPeriod)
{
    PreviewSettingController& preferences = holder();
    // With the key gone, the 30 read back at the end must have been written after this point.
    store.remove(userKey(QStringLiteral("IMAGE_RETENTION_DAYS")));
    preferences.retentionText.set(QStringLiteral("forever"));
    preferences.qualityText.set(QStringLiteral("HD"));
    EXPECT_TRUE(preferences.isFormChanged.value());
    save(preferences);
    // "forever" holds no number, so the save skips the period and goes on with the other settings.
    // The auto-clear limit is written as well, although this test never changed it.
    EXPECT_EQ(patches(), 0);
    EXPECT_FALSE(logged(QStringLiteral("Đã lưu cacheSaveIn")));
    EXPECT_EQ(store.readString(userKey(QStringLiteral("PREVIEW_QUALITY"))), QStringLiteral("HD"));
    EXPECT_EQ(store.readString(userKey(QStringLiteral("AUTO_CLEAR_CACHE"))), QStringLiteral("20 GB"));
    EXPECT_FALSE(preferences.isFormChanged.value());
    EXPECT_TRUE(logged(QStringLiteral("applyCacheRetentionPolicy: Đã tải từ API 30 ngày")));
    // Only the clean-up, which asked the service for the period, stored it.
    EXPECT_EQ(store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt(), 30);
    // The period fetched for the clean-up also replaces the text "forever" in the holder.
    EXPECT_EQ(preferences.retentionText.value(), QStringLiteral("30 day"));
}

TEST_F(PreferenceSettingsTest, AnAcceptedSaveStoresThePeriodAndTheServiceHasIt)
{
    PreviewSettingController& preferences = holder();
    preferences.retentionText.set(QStringLiteral("After 60 days"));
    save(preferences);
    EXPECT_EQ(patches(), 1);
    // Looks at the service's own record of the user, so the number is known to have reached it and
    // not just the holder and the store.
    EXPECT_EQ(demo->retentionDays, 60);
    EXPECT_EQ(preferences.retentionDays.value(), 60);
    EXPECT_EQ(store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt(), 60);
    EXPECT_TRUE(logged(QStringLiteral("💾 Đã lưu cacheSaveIn (API): 60 ngày")));
}

TEST_F(PreferenceSettingsTest, ARefusedRetentionUpdateFailsTheSaveAndStoresNoPeriod)
{
    PreviewSettingController& preferences = holder();
    // Set after holder() has had its first answer, so the PATCH meets it. The status is 200: the
    // refusal lies in the "success" field of the body, and a check of the status alone would miss
    // it.
    service().script(kRetentionPath, 200, QJsonObject{{QStringLiteral("success"), false}});
    preferences.retentionText.set(QStringLiteral("After 60 days"));
    save(preferences);
    EXPECT_EQ(patches(), 1);
    EXPECT_EQ(preferences.retentionDays.value(), 30);
    EXPECT_EQ(store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt(), 30);
    // The text stays at the refused choice while the saved period is still 30, so the form remains
    // changed and can be saved again.
    EXPECT_TRUE(preferences.isFormChanged.value());
    EXPECT_TRUE(logged(QStringLiteral("Update Profile Error: ") + t().previewSetting().retentionUpdateFailed()));
    // The save stops at the refusal: the auto-clear limit, stored after the period, is not
    // reached.
    EXPECT_FALSE(logged(QStringLiteral("💾 Đã lưu autoClearCache")));
}

TEST_F(PreferenceSettingsTest, ARetentionAnswerArrivingAfterASaveIsDropped)
{
    // The order is what makes the race. The path is stalled before the holder asks, the test waits
    // until that question is held, and the stall is lifted so that the PATCH of the save below is
    // answered at once.
    service().setStalled(kRetentionPath);
    PreviewSettingController& preferences = holder(false);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    service().setStalled(kRetentionPath, false);

    preferences.retentionText.set(QStringLiteral("After 7 days"));
    save(preferences);
    ASSERT_EQ(preferences.retentionDays.value(), 7);

    // The answer to the question asked before the save says 90.
    service().releaseStalledWith(
        200, QJsonObject{{QStringLiteral("success"), true},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("image_retention_days"), 90},
                                                              {QStringLiteral("allowed_values"), QJsonArray{90}}}}});
    // Waits for the line that reports the drop. Without it the checks below could pass simply
    // because the late answer had not yet been handled.
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Image retention from the API dropped")); }));
    EXPECT_EQ(preferences.retentionDays.value(), 7);
    EXPECT_EQ(preferences.retentionText.value(), QStringLiteral("After 7 days"));
    EXPECT_EQ(store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt(), 7);
}

TEST_F(PreferenceSettingsTest, TheDebugLogSwitchIsTheLogsOwnObject)
{
    PreviewSettingController& preferences = holder();
    // Compares addresses, not values: the holder hands out the log's own switch, so a change on
    // either side is seen by both.
    EXPECT_EQ(&preferences.showDebugLog(), &ZDebugLogController::logEnabled());
    ServiceContainer::instance().find<ZDebugLogController>().setLogEnabled(true);
    EXPECT_TRUE(preferences.showDebugLog().value());
    // The switch was turned by the log controller and not through the holder, yet the form counts
    // as changed. Back at the saved value false, it counts as unchanged again.
    EXPECT_TRUE(preferences.isFormChanged.value());
    preferences.showDebugLog().set(false);
    EXPECT_FALSE(preferences.isFormChanged.value());

    // A disposed holder follows nothing any more.
    ServiceContainer::instance().remove<PreviewSettingController>();
    ZDebugLogController::logEnabled().set(true);
    PreviewSettingController& next = holder();
    // A new holder takes the switch as it stands for its saved value, so a log that was already on
    // does not make a fresh form look edited.
    EXPECT_TRUE(next.savedShowDebugLog);
    EXPECT_FALSE(next.isFormChanged.value());
}

// The retention period is asked through the session of the holder's own
// container: a container without one asks nothing, while the program's
// container holds a signed-in session.
TEST_F(PreferenceSettingsTest, AHolderAsksThroughTheSessionOfItsContainer)
{
    // Rules out the simple reason for an empty request list below: the program's container does
    // have a session, so silence can come just from the local container having none.
    ASSERT_TRUE(ServiceContainer::instance().find<AuthenticationRepository>().isAuthenticated());
    ServiceContainer local;
    local.lazyPutShared<KeyValueStore>([this] { return &store; });
    auto* preferences = local.put(new PreviewSettingController(local, nullptr, &store), true);
    // Called directly so that the test can wait for its end. Having no session is not an error:
    // the call completes, sends nothing and leaves the period at 0.
    auto loading = run(preferences->_loadImageRetentionFromApi());
    ASSERT_TRUE(loading->done);
    EXPECT_FALSE(loading->error);
    EXPECT_TRUE(service().requestsTo(kRetentionPath).isEmpty());
    EXPECT_EQ(preferences->retentionDays.value(), 0);
    local.clear();
}

// Walks down the order of sources: the holder's days, then the number in the holder's text, then
// the stored key. The numbers differ at each step (30, 9, 5), so the result tells which source
// answered.
TEST_F(PreferenceSettingsTest, TheSavedImageStoreAsksTheLiveHolderFirst)
{
    store.write(userKey(QStringLiteral("IMAGE_RETENTION_DAYS")), 3);
    EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), 3); // no holder: the stored key
    // Asking for the period must not create a holder as a side effect, since a new holder would
    // send a question to the service.
    EXPECT_FALSE(ServiceContainer::instance().hasInstance<PreviewSettingController>());

    PreviewSettingController& preferences = holder();
    EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), 30); // the service's period
    // Zero days means unknown, so the lookup goes on to the text and reads 9 from "After 9 days".
    preferences.retentionDays.set(0);
    preferences.retentionText.set(QStringLiteral("After 9 days"));
    EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), 9);
    // A zero in the text is no period either, which sends the lookup on to the stored 5.
    preferences.retentionText.set(QStringLiteral("After 0 days"));
    store.write(userKey(QStringLiteral("IMAGE_RETENTION_DAYS")), 5);
    EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), 5);
}

} // namespace
} // namespace zarvi::test
