#pragma once
// The scene forms over their real holders (registered as the workspace
// route registers them), the workspace holder, the saved-image store in
// the test's folder, the local photo service for uploads, and the real
// Linux file-drop service behind an engine, so drops arrive as the system
// delivers them.
#include "engine/engine.h"
#include "engine/view.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "tests/support/file_drag.h"

#include <QJsonArray>
#include <QJsonObject>
#include <memory>

namespace zarvi {
class AddonDetailController;
class SceneSettingsController;
} // namespace zarvi

namespace zarvi::test {

class SceneFormsTest : public PromptToolsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The add-on of `key` (with config and template schema) becomes the
    // workspace's current one.
    void openAddon(const QString& key, const QJsonObject& config = {}, const QJsonArray& schema = {});
    // The form of the current add-on, as the settings panel makes it, shown
    // in a 360 wide column of `height`.
    QWidget* showForm(const QString& key, int height = 760);
    template <class Holder>
    Holder& holder()
    {
        Holder* found = ServiceContainer::instance().findOrNull<Holder>();
        EXPECT_TRUE(found);
        return *found;
    }
    static AddonTemplateModel templateOf(qint64 order, std::optional<QString> prompt = {},
                                         std::optional<QJsonObject> fields = QJsonObject{});
    static QList<AddonTemplateModel> threeTemplates();
    // A left click in the middle of the widget.
    void click(QWidget* widget);
    // Types into the focused prompt field as a user would.
    void type(QWidget* field, const QString& text);
    QString picture(const QString& name, const QColor& colour = QColor(0x2E, 0x86, 0xC1));
    bool drop(QWidget* target, const QStringList& files);
    bool dragEnter(QWidget* target, const QStringList& files);
    QPoint windowPos(QWidget* target) const;

    AddonDetailController* workspace = nullptr;
    std::unique_ptr<engine::Engine> engine;
    engine::View* view = nullptr;
    QWidget* host = nullptr;
    FileDrag drag;
};

} // namespace zarvi::test
