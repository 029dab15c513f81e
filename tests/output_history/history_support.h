#pragma once
// A settings holder answering what Apply and the output history read of it
// from fields a test sets, registered for its kind while it lives; it
// counts how often the history reads it. And the workspace around it.
#include "core/clock.h"
#include "core/service_container.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/output_history/addon_output_history.h"
#include "localization/locale_settings.h"
#include "utils/cache/zarvi_cache_manager.h"

#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zarvi::test {

class FakeHistoryHolder final : public AddonSettingsHolder, public AddonApplySettings, public AddonHistorySettings {
public:
    explicit FakeHistoryHolder(AddonSettingsHolderKind kind) : m_kind(kind)
    {
        AddonSettingsHolders::install(kind, [this]() -> AddonSettingsHolder* { return this; });
    }
    ~FakeHistoryHolder() override { AddonSettingsHolders::uninstall(m_kind); }

    int tab() const override { return read(tabIndex); }
    std::optional<QString> selectedTemplateId() const override { return read(selected); }
    QString prompt() const override { return read(promptText); }
    QString scaleChoice() const override { return read(scale); }
    bool noRunray() const override { return read(runrayOff); }
    ImageModelPtr referenceImage() const override { return read(reference); }

    QList<AddonTemplateModel> historyTemplates() const override { return read(templates); }
    QList<QPair<QString, QString>> historyGroupChoices() const override { return read(groups); }
    std::optional<bool> historyOption(const QString& key) const override
    {
        ++reads;
        if (!options.contains(key))
            return std::nullopt;
        return options.value(key);
    }
    QString historyText(const QString& key) const override { return read(texts.value(key)); }
    std::optional<int> historyLevel() const override { return read(level); }
    ImageModelPtr historyTargetImage() const override { return read(target); }
    ImageModelPtr historyPrimarySourceImage() const override { return read(source); }
    QStringList historySourceFaceIds() const override { return read(sourceFaces); }
    QString historyTargetFaceFor(const QString& sourceFaceId) const override
    {
        return read(faceMap.value(sourceFaceId));
    }

    int tabIndex = 0;
    std::optional<QString> selected;
    QString promptText;
    QString scale;
    bool runrayOff = false;
    ImageModelPtr reference;
    QList<AddonTemplateModel> templates;
    QList<QPair<QString, QString>> groups;
    QHash<QString, bool> options;
    QHash<QString, QString> texts;
    std::optional<int> level;
    ImageModelPtr target;
    ImageModelPtr source;
    QStringList sourceFaces;
    QHash<QString, QString> faceMap;
    mutable int reads = 0;

private:
    template <class T>
    const T& read(const T& value) const
    {
        ++reads;
        return value;
    }
    AddonSettingsHolderKind m_kind;
};

AddonTemplateModel templateOf(const QString& id, qint64 order, const QJsonObject& names,
                              const QStringList& categories = {}, const QString& prompt = {});
Person personOf(const QString& id);
// A PNG of that size in `folder`.
QString writePng(const QString& folder, const QString& name, QSize size);

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens an add-on in the workspace (key, plain name, localised names,
    // templates, schema).
    void openAddon(const QString& key, const QJsonObject& extra = {});
    void setLanguage(AppLocale locale, const QString& code);

    // Runs posted work and the callbacks after the next frame.
    void spin();
    // A record with a result address on a new workspace image (its
    // download fails at once: the test main refuses outside addresses).
    ImageModelPtr resultImage(const QString& uuid, AddonOutputHistoryPtr history = nullptr);

    AddonDetailController* workspace = nullptr;
    QTemporaryDir folder;
    FakeClock clock;
    std::unique_ptr<engine::Engine> engine;
    engine::View* view = nullptr;
    // The pictures' downloads go through a cache in the test's folder.
    std::unique_ptr<ZarviCacheManager> cache;
};

} // namespace zarvi::test
