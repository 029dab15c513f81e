/*
 * Puts the process-wide services under the scene form tests in place and supplies the gestures
 * that drive a form. SetUp points the static image stores at the fixture, builds an engine with a
 * view, then fills the service container, whose one workspace controller the tests keep steering.
 * A test normally calls openAddon to choose the add-on, showForm to build its form inside a host
 * widget, and then click, type, dragEnter or drop. Those actions end in settle(), so a test reads
 * the state after the form has reacted. TearDown removes the widgets first and resets the static
 * stores last.
 */
#include "tests/scene_forms/scene_forms_support.h"

#include "bindings/scene_tool_seams.h"
#include "common/widgets/upload/saved_images_usage.h"
#include "data/repositories/file_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/workspace/addon_apply_actions.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/scene/scene_settings_form.h"
#include "platform/linux/file_drop_linux.h"
#include "platform/plugins.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

namespace zarvi::test {

void SceneFormsTest::SetUp()
{
    PromptToolsTest::SetUp();
    // The two stores are static and hold a pointer to this fixture's store, so TearDown has to
    // hand them null again. The cache is dropped as well, otherwise images saved by an earlier
    // test would be counted here.
    SavedAddonImagesStore::setStore(&store);
    SavedAddonImagesStore::resetCache();
    SavedImagesMeter::setStore(&store);
    SavedImagesMeter::setDocumentsFolder(folder.filePath(QStringLiteral("documents")));
    QDir().mkpath(folder.filePath(QStringLiteral("data/assets")));
    engine = std::make_unique<engine::Engine>(engine::EngineProject(folder.filePath(QStringLiteral("data"))));
    platform::registerPlugin<platform::FileDrop>(engine->registrar(), new platform::linux_impl::LinuxFileDrop);
    // The view is kept as a raw pointer and deleted by TearDown, before the engine that was given
    // it.
    view = new engine::View;
    view->setContent(new QWidget);
    engine->setView(view);

    ServiceContainer::instance().put(new FileRepository(*client), true);
    // Keeps the address of the controller that workspaceWith returns. The fixture does not delete
    // it. The later openAddon calls act on this same object instead of making a new one.
    workspace = &workspaceWith(addon(QStringLiteral("weather-effect"), QStringLiteral("Weather")));
    // A lookup of WorkspaceDropState now reaches the workspace controller, which is how a drag
    // over an image tab can switch off the workspace's isDraggingFiles.
    ServiceContainer::instance().alias<WorkspaceDropState, AddonDetailController>();
    SceneToolSeams::install(ServiceContainer::instance());
}

void SceneFormsTest::TearDown()
{
    // The form goes before the registries and the container are emptied, since it refers to the
    // holders they provide. Deleting a null host is fine for tests that never showed a form.
    delete host;
    host = nullptr;
    settle();
    AddonSettingsForms::clear();
    AddonSettingsHolders::clear();
    PromptToolsTest::TearDown();
    delete view;
    view = nullptr;
    engine.reset();
    SavedAddonImagesStore::setStore(nullptr);
    SavedAddonImagesStore::resetCache();
    SavedImagesMeter::setStore(nullptr);
    SavedImagesMeter::setDocumentsFolder(std::nullopt);
}

void SceneFormsTest::openAddon(const QString& key, const QJsonObject& config, const QJsonArray& schema)
{
    QJsonObject json{{QStringLiteral("id"), QStringLiteral("addon-") + key},
                     {QStringLiteral("key"), key},
                     {QStringLiteral("name"), key}};
    // An empty config or schema is left out of the JSON, so the model sees a missing key and not
    // an empty object. With the key weather-effect alone the add-on has just its id
    // addon-weather-effect, its key and its name.
    if (!config.isEmpty())
        json.insert(QStringLiteral("config"), config);
    if (!schema.isEmpty())
        json.insert(QStringLiteral("template_field_schema"), schema);
    workspace->currentAddon.set(AddonModel::fromJson(json));
    settle();
}

QWidget* SceneFormsTest::showForm(const QString& key, int height)
{
    // Only one host exists at a time. A second call destroys the form returned by the first, so a
    // test must take the new pointer and drop the old one.
    delete host;
    host = new QWidget;
    host->setObjectName(QStringLiteral("sceneFormHost"));
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, QColor(0x16, 0x16, 0x18));
    host->setPalette(palette);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(20, 16, 20, 16);
    // As the settings panel places it: self-scrolling forms fill the
    // height, the others scroll at the height they need.
    QWidget* form = AddonSettingsForms::create(key);
    if (AddonApplyActions::isSelfScrollingAddon(key)) {
        column->addWidget(form, 1);
    } else {
        auto* holder = new QWidget;
        auto* holderColumn = new QVBoxLayout(holder);
        holderColumn->setContentsMargins(0, 0, 0, 0);
        holderColumn->addWidget(form);
        // The stretch takes the spare height, so a short form stays at the top with the height it
        // needs.
        holderColumn->addStretch(1);
        column->addWidget(scene_forms::scrollArea(holder, host), 1);
    }
    // The width of 400 less the two side margins of 20 leaves 360 for the column.
    host->resize(400, height);
    host->show();
    settle();
    return form;
}

// Order 7 gives the id tpl-7 and the English name Look 7. Left out, the prompt is absent while the
// fields are an empty object; passing nullopt for the fields makes them absent too.
AddonTemplateModel SceneFormsTest::templateOf(qint64 order, std::optional<QString> prompt,
                                              std::optional<QJsonObject> fields)
{
    AddonTemplateModel model;
    model.id = QStringLiteral("tpl-%1").arg(order);
    model.order = order;
    model.prompt = std::move(prompt);
    model.imageUrl = QStringLiteral("https://cdn.test/tpl-%1.jpg").arg(order);
    model.namesByLanguage =
        QJsonObject{{"en", QStringLiteral("Look %1").arg(order)}, {"vi", QString::fromUtf8("Kiểu %1").arg(order)}};
    model.fields = std::move(fields);
    return model;
}

QList<AddonTemplateModel> SceneFormsTest::threeTemplates()
{
    // The orders 3, 7 and 9 differ from the list positions 0, 1 and 2, so a mix-up of the two
    // shows. The last one has no prompt.
    return {templateOf(3, QStringLiteral("golden sand")), templateOf(7, QStringLiteral("misty pines")),
            templateOf(9, std::nullopt)};
}

void SceneFormsTest::click(QWidget* widget)
{
    // A null widget ends only this helper with a recorded failure; the calling test goes on
    // running.
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    settle();
}

void SceneFormsTest::type(QWidget* field, const QString& text)
{
    ASSERT_TRUE(field);
    field->setFocus();
    // Ctrl+End moves the cursor behind the existing text, so the keys append: misty pines followed
    // by " by the lake" becomes one sentence.
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    settle();
}

QString SceneFormsTest::picture(const QString& name, const QColor& colour)
{
    // The suffix of the name selects the image format, and a repeated name overwrites the earlier
    // file. A failed save is recorded, but the path is still returned.
    const QString path = folder.filePath(name);
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path));
    return path;
}

QPoint SceneFormsTest::windowPos(QWidget* target) const
{
    // Drag events are sent to the top-level window, so the centre of the target is converted into
    // that window's coordinates.
    return target->mapTo(target->window(), target->rect().center());
}

bool SceneFormsTest::drop(QWidget* target, const QStringList& files)
{
    const bool accepted = drag.drop(target->window(), windowPos(target), files);
    settle();
    return accepted;
}

bool SceneFormsTest::dragEnter(QWidget* target, const QStringList& files)
{
    const bool accepted = drag.enter(target->window(), windowPos(target), files);
    settle();
    return accepted;
}

} // namespace zarvi::test
