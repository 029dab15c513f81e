/*
 * Prepares the program-wide service container for each test and empties the holder and form
 * registries afterwards. SetUp goes from the base fixture to the repository and store, then the
 * workspace, and last the portrait tool seams, so what the seams register finds the rest in place.
 * A test then picks the add-on through the workspace and fetches its holders by type. The static
 * builders derive ids, names and picture addresses from a slug, uuid or order, which lets
 * expectations be written by hand.
 */
#pragma once
// The face and portrait holders registered as the workspace route does,
// over a workspace whose current add-on the test chooses, with the add-on
// repository talking to the local photo service.
#include "bindings/portrait_tool_seams.h"
#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "tests/prompt_tools/prompt_tools_support.h"

#include <QJsonDocument>

namespace zarvi::test {

class PortraitToolsTest : public PromptToolsTest {
protected:
    void SetUp() override
    {
        PromptToolsTest::SetUp();
        // The repository is built over the base fixture's client, so the base SetUp has to come
        // first.
        ServiceContainer::instance().put(new AddonRepository(*client), true);
        // The holders' store is the program's, as the program registers it.
        ServiceContainer::instance().lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
        // Only the address is kept; the fixture never deletes the workspace.
        workspace = &workspaceWith(toolAddon(QStringLiteral("portrait")));
        PortraitToolSeams::install(ServiceContainer::instance());
    }
    void TearDown() override
    {
        // The registries are emptied before the base teardown, the reverse of SetUp, so nothing
        // registered for one test reaches the next.
        AddonSettingsHolders::clear();
        AddonSettingsForms::clear();
        PromptToolsTest::TearDown();
    }
    // Without an explicit id the slug gives it: "portrait" becomes "id-portrait".
    static AddonModel toolAddon(const QString& slug, const std::optional<QJsonObject>& config = std::nullopt,
                                const QString& id = {})
    {
        AddonModel model = addon(slug, slug);
        model.id = id.isEmpty() ? QStringLiteral("id-") + slug : id;
        model.config = config;
        return model;
    }
    // The whole add-on is replaced, so a call without a config also drops the config an earlier
    // call gave.
    void setAddon(const QString& slug, const std::optional<QJsonObject>& config = std::nullopt)
    {
        workspace->currentAddon.set(toolAddon(slug, config));
    }
    // The type must be registered in the container by then. The reference is borrowed, and
    // settle() runs before it is handed out, so a holder created by this lookup has had its turn
    // of pending work.
    template <class Holder>
    Holder& holder()
    {
        Holder* found = ServiceContainer::instance().findOrNull<Holder>();
        EXPECT_TRUE(found);
        settle();
        return *found;
    }
    // With withFileId false the image has no file id at all, not an empty one.
    static ImageModelPtr image(const QString& uuid, bool withFileId = true)
    {
        ImageModelPtr made = ImageModel::create(
            uuid, withFileId ? std::optional<QString>(QStringLiteral("file-") + uuid) : std::nullopt);
        made->imageUrl = QStringLiteral("https://cdn.test/") + uuid + QStringLiteral(".png");
        return made;
    }
    static QString compact(const QJsonObject& object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    // preset(2) has the id "t2", the order 2 and the name "Style 2". There is no Chinese name, and
    // no prompt unless one is given.
    static AddonTemplateModel preset(int order, const std::optional<QString>& prompt = std::nullopt)
    {
        AddonTemplateModel model;
        model.id = QStringLiteral("t%1").arg(order);
        model.order = order;
        model.prompt = prompt;
        model.imageUrl = QStringLiteral("https://cdn.test/t%1.jpg").arg(order);
        model.namesByLanguage =
            QJsonObject{{"en", QStringLiteral("Style %1").arg(order)}, {"vi", QString::fromUtf8("Kiểu %1").arg(order)}};
        return model;
    }

    AddonDetailController* workspace = nullptr;
};

} // namespace zarvi::test
