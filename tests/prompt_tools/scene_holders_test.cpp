// The scene add-ons' settings holders: validity per tab, the request rows,
// the product-background row rules, the configured limits and options, the
// template fetch and the workspace reset.
#include "bindings/scene_tool_seams.h"
#include "data/repositories/addon_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/settings/scene/background_replace_settings_controller.h"
#include "features/workspace/settings/scene/beautify_house_settings_controller.h"
#include "features/workspace/settings/scene/beautify_surface_settings_controller.h"
#include "features/workspace/settings/scene/lighting_effect_settings_controller.h"
#include "features/workspace/settings/scene/product_background_settings_controller.h"
#include "features/workspace/settings/scene/product_retouch_settings_controller.h"
#include "features/workspace/settings/scene/style_transfer_settings_controller.h"
#include "features/workspace/settings/scene/visual_effect_settings_controller.h"
#include "features/workspace/settings/scene/weather_effect_settings_controller.h"
#include "tests/prompt_tools/prompt_tools_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Checks the settings controllers of the scene add-ons against a live workspace and the local
// service. SetUp registers the repository, a workspace on weather effect and then the holders,
// which read their limits and options from the workspace's current add-on. Tests set values on a
// holder and compare the resulting rows as compact JSON, taken either from the holder itself or
// through the payload factory. Template fetches run as coroutines, and the tests stall and release
// the service's replies to control the order in which they land.
class SceneHolders : public PromptToolsTest {
protected:
    void SetUp() override
    {
        PromptToolsTest::SetUp();
        // The holders fetch their templates through the repository found in the container, so it
        // is registered before they are installed.
        ServiceContainer::instance().put(new AddonRepository(*client), true);
        workspace = &workspaceWith(sceneAddon(QStringLiteral("weather-effect")));
        SceneToolSeams::install(ServiceContainer::instance());
    }
    void TearDown() override
    {
        // The registry is reached through static calls and so is not tied to this fixture; it is
        // emptied before the base class takes the rest down.
        AddonSettingsHolders::clear();
        PromptToolsTest::TearDown();
    }
    // The id becomes "id-weather-effect" for "weather-effect", and the fetch tests build their
    // request paths on that form. An empty config leaves the one from addon() in place.
    static AddonModel sceneAddon(const QString& slug, const QJsonObject& config = {})
    {
        AddonModel model = addon(slug, slug);
        model.id = QStringLiteral("id-") + slug;
        if (!config.isEmpty())
            model.config = config;
        return model;
    }
    // Swaps the add-on under the running workspace. Holders made earlier are kept and answer with
    // the new add-on's settings from then on.
    void setAddon(const QString& slug, const QJsonObject& config = {})
    {
        workspace->currentAddon.set(sceneAddon(slug, config));
    }
    template <class Holder>
    Holder& holder()
    {
        Holder* found = ServiceContainer::instance().findOrNull<Holder>();
        EXPECT_TRUE(found);
        // Lets the work a holder begins on creation get going before the test sets values. A
        // template fetch may still be running afterwards, so the fetch tests also wait for the
        // loading flag.
        settle();
        return *found;
    }
    // Every field is derived from the uuid: "u1" gives "file-u1" and an address ending in
    // "u1.png", which the expected rows spell out.
    static ImageModelPtr image(const QString& uuid)
    {
        ImageModelPtr made = ImageModel::create(uuid, QStringLiteral("file-") + uuid);
        made->imageUrl = QStringLiteral("https://cdn.test/") + uuid + QStringLiteral(".png");
        return made;
    }
    // QJsonObject keeps its keys sorted, so the text is stable, and expected strings must list
    // keys alphabetically, not in the order of insertion.
    static QString compact(const QJsonObject& object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    // The first stored row of an Apply, without its uuid.
    std::optional<QJsonObject> storedRow(const QString& slug)
    {
        // Only the slug and the image are passed; the factory finds the holder and its values by
        // itself. An empty result means that no payload was built.
        const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(slug, {image("u1")});
        if (!payload)
            return std::nullopt;
        QJsonObject row = payload->value("data").toArray().at(0).toObject();
        // The uuid is checked here and then removed, so the callers compare nothing but the
        // settings.
        EXPECT_EQ(row.value("_enqueue_uuid").toString(), QStringLiteral("u1"));
        row.remove("_enqueue_uuid");
        return row;
    }
    QJsonObject batchRow(AddonApplySettings& settings)
    {
        // Two images go in so that the second row can be checked against the second image; a
        // holder repeating the first image's entries would fail.
        const QList<QJsonObject> rows = settings.buildBatchData({image("u1"), image("u2")});
        EXPECT_EQ(rows.size(), 2);
        if (rows.size() == 2) {
            EXPECT_EQ(rows.at(1).value("file_id").toString(), QStringLiteral("file-u2"));
        }
        // value(0) gives an empty object for an empty list, so a wrong row count fails as a
        // comparison and does not crash.
        return rows.value(0);
    }
    // The three bytes are no picture. The validity test asks only whether the file exists, so that
    // is enough.
    QString existingFile()
    {
        const QString path = folder.filePath("background.png");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        return path;
    }

    AddonDetailController* workspace = nullptr;
};

// Exactly the default limit; one more letter makes the shortest prompt that is too long.
const QString k4000 = QString(4000, QLatin1Char('p'));

TEST_F(SceneHolders, PromptLimitsOnThePromptTab)
{
    struct Case {
        const char* name;
        QString prompt;
        bool valid;
    };
    // The limit counts the trimmed text: the first case has 4004 characters, of which 4 are blanks
    // at the ends, and is valid.
    const QList<Case> cases = {{"4000 with blanks", QStringLiteral("  ") + k4000 + QStringLiteral("\n "), true},
                               {"4001", k4000 + QStringLiteral("p"), false},
                               {"blank", QStringLiteral("   "), false},
                               {"one", QStringLiteral("x"), true}};
    auto& surface = holder<BeautifySurfaceSettingsController>();
    auto& weather = holder<WeatherEffectSettingsController>();
    auto& lighting = holder<LightingEffectSettingsController>();
    auto& style = holder<StyleTransferSettingsController>();
    auto& background = holder<BackgroundReplaceSettingsController>();
    auto& product = holder<ProductBackgroundSettingsController>();
    auto& effect = holder<VisualEffectSettingsController>();
    // Each holder is paired with the index of its prompt tab. The two background holders have an
    // image tab at 1, which moves their prompt to 2.
    const QList<std::pair<SceneSettingsController*, int>> holders = {
        {&surface, 1}, {&weather, 1}, {&lighting, 1}, {&style, 1}, {&background, 2}, {&product, 2}, {&effect, 1}};
    for (const Case& c : cases) {
        for (auto [h, promptTab] : holders) {
            h->changeTab(promptTab);
            h->setPromptText(c.prompt);
            EXPECT_EQ(h->isValid(), c.valid) << c.name << " " << h->slug().toStdString();
        }
    }
    // Tab 0 wants a template, "0" included.
    for (auto [h, promptTab] : holders) {
        Q_UNUSED(promptTab);
        // The last case left the valid prompt "x" in each holder, so the refusal below shows that
        // tab 0 ignores the prompt.
        h->changeTab(0);
        h->selectedTemplateId = QString();
        EXPECT_FALSE(h->isValid()) << h->slug().toStdString();
        // A template may be numbered 0, so the check has to be for empty text and not for a zero
        // number.
        h->selectedTemplateId = QStringLiteral("0");
        EXPECT_TRUE(h->isValid()) << h->slug().toStdString();
    }
}

TEST_F(SceneHolders, TheBackgroundImageTab)
{
    auto& background = holder<BackgroundReplaceSettingsController>();
    background.changeTab(1);
    EXPECT_FALSE(background.isValid());
    ImageModelPtr chosen = ImageModel::create(QStringLiteral("bg"));
    // The holder shares this object, so the changes to its path and address below take effect
    // without setting it again.
    background.targetImage.set(chosen);
    EXPECT_FALSE(background.isValid()); // neither address nor file
    chosen->fullPath = existingFile();
    EXPECT_TRUE(background.isValid());
    QFile::remove(chosen->fullPath);
    EXPECT_FALSE(background.isValid()); // deleted, no address
    // A path that is set is judged first, and when its file is gone the address does not make up
    // for it. The address counts only once the path has been cleared.
    chosen->imageUrl = QStringLiteral("https://cdn.test/bg.png");
    EXPECT_FALSE(background.isValid()); // deleted, with an address
    chosen->fullPath.clear();
    EXPECT_TRUE(background.isValid()); // only the address
}

TEST_F(SceneHolders, BeautifyHouseAndProductRetouch)
{
    // A limit of 5 shows that the add-on's own value replaces 4000: " abcde " has 7 characters but
    // 5 after trimming and passes, while "abcdef" has 6 and fails.
    setAddon(QStringLiteral("beautify-house"), QJsonObject{{"prompt_max_length", 5}});
    auto& house = holder<BeautifyHouseSettingsController>();
    EXPECT_TRUE(house.isValid()); // empty is fine
    // Without a prompt the key is absent from the row, not sent as empty text.
    EXPECT_EQ(compact(batchRow(house)),
              QStringLiteral(R"({"file_id":"file-u1","image_url":"https://cdn.test/u1.png"})"));
    house.setPromptText(QStringLiteral(" abcde "));
    EXPECT_TRUE(house.isValid());
    house.setPromptText(QStringLiteral("abcdef"));
    EXPECT_FALSE(house.isValid());
    EXPECT_FALSE(house.promptWithinLimit());

    setAddon(QStringLiteral("product-retouch"), QJsonObject{{"supports_prompt", false}});
    auto& retouch = holder<ProductRetouchSettingsController>();
    EXPECT_FALSE(retouch.isValid());
    retouch.setPromptText(QStringLiteral("make it shine"));
    EXPECT_FALSE(retouch.isValid()); // a prompt alone never counts without support
    EXPECT_FALSE(retouch.buildItemOptions().contains("prompt"));
    // optionFor() hands back the holder's own state, so the assignment writes through to it.
    retouch.optionFor(QStringLiteral("remove_dust")) = true;
    EXPECT_TRUE(retouch.isValid());
    // Without the flag in the configuration prompts are supported. The text typed earlier was kept
    // all along and makes the holder valid again by itself.
    setAddon(QStringLiteral("product-retouch"));
    retouch.optionFor(QStringLiteral("remove_dust")) = false;
    EXPECT_TRUE(retouch.isValid()); // supported again: the prompt counts
    EXPECT_EQ(retouch.buildItemOptions().value("prompt").toString(), QStringLiteral("make it shine"));
}

TEST_F(SceneHolders, ConfiguredLimitsAndOptions)
{
    struct Limit {
        QJsonValue value;
        int limit;
    };
    // A number above zero is accepted and then cut to a whole number; anything else falls back to
    // 4000. So 2.9 gives 2, while 0, -3 and the text "12" give 4000. The test for above zero comes
    // before the cut, which is why 0.5 passes it and ends up as 0.
    for (const Limit& c : QList<Limit>{{2.9, 2}, {7, 7}, {0, 4000}, {-3, 4000}, {"12", 4000}, {0.5, 0}}) {
        AddonModel model = sceneAddon("visual-effect", QJsonObject{{"prompt_max_length", c.value}});
        EXPECT_EQ(SceneSettingsController::configuredPromptLimit(model), c.limit)
            << compact({{"v", c.value}}).toStdString();
    }
    // With no add-on at all the default applies too.
    EXPECT_EQ(SceneSettingsController::configuredPromptLimit(std::nullopt), 4000);

    const QStringList defaults{"remove_scratches", "remove_dust", "polish_surface"};
    struct Options {
        QJsonValue options;
        QStringList keys;
    };
    // Keys are trimmed, blank ones are dropped and the order is kept. A missing entry, one that is
    // not a list, and an empty list all lead to the defaults.
    for (const Options& c : QList<Options>{{QJsonArray{" gloss ", "", "matte"}, {"gloss", "matte"}},
                                           {QJsonValue::Undefined, defaults},
                                           {"gloss", defaults},
                                           {QJsonArray{}, defaults}}) {
        QJsonObject config;
        if (!c.options.isUndefined())
            config.insert("options", c.options);
        // sceneAddon() ignores an empty config, so this filler makes sure that the case without
        // "options" still installs its own.
        config.insert("x", 1);
        EXPECT_EQ(ProductRetouchSettingsController::optionKeysOf(sceneAddon("product-retouch", config)), c.keys);
    }
    // Rows carry the keys of the configuration in its order.
    setAddon(QStringLiteral("product-retouch"), QJsonObject{{"options", QJsonArray{"matte", "gloss"}}});
    auto& retouch = holder<ProductRetouchSettingsController>();
    retouch.optionFor("gloss") = true;
    // compact() sorts the keys, so "gloss" comes first here although "matte" is configured first.
    // An option never chosen is still sent, as false.
    EXPECT_EQ(compact(retouch.buildItemOptions()), QStringLiteral(R"({"gloss":true,"matte":false})"));
    EXPECT_TRUE(retouch.optionStates.contains("matte")); // made at its start
}

TEST_F(SceneHolders, RowsPerHolder)
{
    auto& background = holder<BackgroundReplaceSettingsController>();
    auto& product = holder<ProductBackgroundSettingsController>();
    auto& surface = holder<BeautifySurfaceSettingsController>();
    auto& style = holder<StyleTransferSettingsController>();
    auto& weather = holder<WeatherEffectSettingsController>();
    auto& lighting = holder<LightingEffectSettingsController>();
    auto& effect = holder<VisualEffectSettingsController>();
    // The image's own entries as they appear in a batch row; they are cut out below so that each
    // case lists only the settings.
    const QString image1 = QStringLiteral(R"("file_id":"file-u1","image_url":"https://cdn.test/u1.png")");
    // One holder state and the three forms it is turned into: the row from buildBatchData(), the
    // row stored by the factory, and the bare item options.
    struct Case {
        const char* name;
        std::function<void()> set;
        QString slug;
        SceneSettingsController* holder;
        QString batch; // after the image's entries
        QString stored;
        QString items; // buildItemOptions
    };
    const QList<Case> cases = {
        {"background template 0",
         [&] {
             // The id is held as text but sent as a number, and 0 must not be taken for no choice.
             background.changeTab(0);
             background.selectedTemplateId = "0";
         },
         "background-replace", &background, R"("template_id":0)", R"({"template_id":0})", "{}"},
        {"background prompt trimmed",
         [&] {
             background.changeTab(2);
             background.setPromptText("  sky ");
         },
         "background-replace", &background, R"("prompt":"sky")", R"({"prompt":"sky"})", "{}"},
        {"product background prompt",
         [&] {
             product.changeTab(2);
             product.setPromptText(" wood ");
         },
         "product-background", &product, R"("prompt":"wood")", R"({"prompt":"wood"})", R"({"prompt":"wood"})"},
        {"surface template",
         [&] {
             surface.changeTab(0);
             surface.selectedTemplateId = "12";
         },
         "beautify-surface", &surface, R"("template_id":12)", R"({"template_id":12})", R"({"template_id":12})"},
        {"style prompt",
         [&] {
             style.changeTab(1);
             style.setPromptText(" ink ");
         },
         "style-transfer", &style, R"("prompt":"ink")", R"({"prompt":"ink"})", R"({"prompt":"ink"})"},
        {"weather keeps the blanks",
         [&] {
             // This holder sends the prompt as typed, blanks included, where the other holders in
             // this table trim it.
             weather.changeTab(1);
             weather.setPromptText(" rain ");
         },
         "weather-effect", &weather, R"("prompt":" rain ")", R"({"prompt":" rain "})", "{}"},
        {"lighting",
         [&] {
             // The light position is never set in this test, so "Top Light" in the expected row is
             // the holder's starting value.
             lighting.changeTab(1);
             lighting.setPromptText(" glow ");
             lighting.noRunray = true;
         },
         "lighting-effect", &lighting, R"("light_position":"Top Light","no_runray":true,"prompt":"glow")",
         R"({"light_position":"Top Light","no_runray":true,"prompt":"glow"})", "{}"},
        {"effect empty amount",
         [&] {
             effect.changeTab(0);
             effect.selectedTemplateId = "3";
             // An empty amount is sent as "medium".
             effect.amount = QString();
         },
         "visual-effect", &effect, R"("amount":"medium","template_id":3)", R"({"amount":"medium","template_id":3})",
         R"({"amount":"medium","template_id":3})"},
        {"effect template not a number",
         [&] {
             // Builds on the case before, which left this holder on tab 0, so the two must stay in
             // this order. An id that is no number is left out of the row, while the amount still
             // goes along.
             effect.selectedTemplateId = "x";
             effect.amount = "high";
         },
         "visual-effect", &effect, R"("amount":"high")", R"({"amount":"high"})", R"({"amount":"high"})"},
    };
    for (const Case& c : cases) {
        c.set();
        const QJsonObject row = batchRow(*c.holder);
        QString batch = compact(row);
        // Sorted keys put the image's entries after "amount" but before "prompt" and
        // "template_id", so the comma to remove may stand on either side. For the amount case the
        // first removal leaves {"amount":"medium","template_id":3}; for a prompt alone the second
        // one applies. The last covers a row with no settings.
        batch.remove(QStringLiteral(",") + image1).remove(image1 + QStringLiteral(",")).remove(image1);
        // Strips the outer braces, since the expected batch text is written without them.
        batch = batch.mid(1, batch.size() - 2);
        EXPECT_EQ(batch, c.batch) << c.name;
        // The workspace stays on weather effect throughout, so the factory must go by the slug and
        // not by the current add-on.
        const std::optional<QJsonObject> stored = storedRow(c.slug);
        ASSERT_TRUE(stored) << c.name;
        if (c.slug == QLatin1String("background-replace") || c.slug == QLatin1String("lighting-effect") ||
            c.slug == QLatin1String("weather-effect")) {
            // The factory writes "template_id" null for a selection that is no number; here it is one.
        }
        EXPECT_EQ(compact(*stored), c.stored) << c.name;
        // Background replace, weather and lighting put their values in the batch row only, hence
        // the "{}" in their cases.
        EXPECT_EQ(compact(c.holder->buildItemOptions()), c.items) << c.name;
    }
}

TEST_F(SceneHolders, ProductBackgroundRowsAndTheirCleaning)
{
    auto& product = holder<ProductBackgroundSettingsController>();
    product.changeTab(1);
    // On the image tab the key is present even with no image chosen, with empty text as its value.
    EXPECT_EQ(compact(product.buildItemOptions()), QStringLiteral(R"({"reference_image_url":""})"));
    ImageModelPtr reference = ImageModel::create(QStringLiteral("ref"));
    reference->imageUrl = QStringLiteral(" https://cdn.test/ref.png ");
    product.referenceImage.set(reference);
    // The address is trimmed on its way into the options.
    EXPECT_EQ(compact(product.buildItemOptions()),
              QStringLiteral(R"({"reference_image_url":"https://cdn.test/ref.png"})"));

    // A raw row, what is left of it after cleaning, and whether the cleaned row still names a
    // background.
    struct Case {
        QJsonObject row;
        QString finalized;
        bool mode;
    };
    const QList<Case> cases = {
        {{{"_enqueue_uuid", "u"}, {"file_id", "f"}, {"template_id", 0}}, R"({"file_id":"f","template_id":0})", true},
        {{{"template_id", QJsonValue::Null}, {"prompt", "  "}}, "{}", false},
        {{{"prompt", " wood "}, {"reference_image_path", "/p"}},
         R"({"prompt":"wood","reference_image_path":"/p"})",
         true},
        {{{"reference_image_url", " https://x/y "}}, R"({"reference_image_url":"https://x/y"})", true},
        {{{"template_id", "3"}}, R"({"template_id":"3"})", false},
    };
    for (const Case& c : cases) {
        // Cleaning removes the queue's uuid, a null template and a blank prompt, and trims the
        // texts it keeps. The second case therefore ends up empty.
        const QJsonObject finalized = product.finalizeBatchRow(c.row);
        EXPECT_EQ(compact(finalized), c.finalized);
        // Judged on the cleaned row: the number 0 counts as a template, but the text "3" does not,
        // although cleaning leaves it in place.
        EXPECT_EQ(ProductBackgroundSettingsController::hasBackgroundMode(finalized), c.mode)
            << compact(c.row).toStdString();
    }
}

TEST_F(SceneHolders, StyleTransferFilters)
{
    auto& style = holder<StyleTransferSettingsController>();
    AddonTemplateModel warm;
    warm.id = "w";
    // The three templates cover a list mixing text and a number, a plain text under another key,
    // and no fields at all.
    warm.fields = QJsonObject{{"category", QJsonArray{"warm", 2}}};
    AddonTemplateModel cold;
    cold.id = "c";
    cold.fields = QJsonObject{{"tone", "cold"}};
    AddonTemplateModel bare;
    bare.id = "b";
    style.templates.assign({warm, cold, bare});
    auto ids = [&] {
        QStringList out;
        for (const AddonTemplateModel& m : style.filteredTemplates())
            out << m.id;
        return out;
    };
    EXPECT_EQ(ids(), (QStringList{"w", "c", "b"}));
    style.toggleFilter("cold");
    // Choosing a filter replaces "all" and does not stand beside it.
    EXPECT_EQ(style.selectedFilters.values(), QList<QString>{"cold"});
    EXPECT_EQ(ids(), QStringList{"c"});
    // The number 2 in the list matches the filter text "2". A template needs to match just one of
    // the chosen filters, so the result grows to two, still in the order of the templates.
    style.toggleFilter("2");
    EXPECT_EQ(ids(), (QStringList{"w", "c"}));
    // Taking away the last filter falls back to "all", so the selection never ends up empty here.
    style.toggleFilter("cold");
    style.toggleFilter("2");
    EXPECT_EQ(style.selectedFilters.values(), QList<QString>{"all"});
    style.toggleFilter("warm");
    // Choosing "all" clears the other filters.
    style.toggleFilter("all");
    EXPECT_EQ(style.selectedFilters.values(), QList<QString>{"all"});
}

// Holders registered in a container of their own read that container's
// workspace: its add-on's prompt limit and options, and the template fetch
// asks for its add-on through that container's catalogue repository; the
// program's workspace (on weather effect) is not read, and the program's
// container has no repository.
TEST_F(SceneHolders, HoldersOfALocalContainerReadItsWorkspace)
{
    ServiceContainer local;
    local.put(new AddonRepository(*client), true);
    // With this one gone, a holder that looked in the wrong container would find no repository and
    // could not make the request expected below.
    ServiceContainer::instance().remove<AddonRepository>();
    AddonDetailController::Options options;
    options.connectedFlag = &connected;
    auto* own = local.put(new AddonDetailController(local, std::move(options)));
    own->currentAddon.set(sceneAddon(QStringLiteral("product-retouch"),
                                     QJsonObject{{"prompt_max_length", 120}, {"options", QJsonArray{"matte"}}}));
    SceneToolSeams::install(local);
    auto* retouch = local.findOrNull<ProductRetouchSettingsController>();
    ASSERT_TRUE(retouch);
    // Each container has its own holder of the same type; a shared one would mix the two
    // workspaces.
    EXPECT_NE(retouch, ServiceContainer::instance().findOrNull<ProductRetouchSettingsController>());
    settle();
    EXPECT_EQ(retouch->maxPromptLength(), 120);
    EXPECT_EQ(retouch->optionKeys(), QStringList{"matte"});
    // The program's holder still has the default limit, so the 120 above did not leak into it.
    EXPECT_EQ(holder<ProductRetouchSettingsController>().maxPromptLength(), 4000);

    AddonModel weather = sceneAddon(QStringLiteral("weather-effect"));
    // Same slug as the program's add-on but another id, so the request path tells which workspace
    // was read.
    weather.id = QStringLiteral("id-own-weather");
    own->currentAddon.set(weather);
    auto* ownWeather = local.findOrNull<WeatherEffectSettingsController>();
    ASSERT_TRUE(ownWeather);
    ASSERT_TRUE(waitUntil([&] { return !ownWeather->isLoadingTemplates.value(); }));
    // The program's own holders may have asked for this path already, so the test compares with a
    // starting count and does not expect zero.
    const qsizetype before = service().requestsTo(QStringLiteral("ai-addons/id-weather-effect")).size();
    run([](WeatherEffectSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(*ownWeather));
    EXPECT_FALSE(service().requestsTo(QStringLiteral("ai-addons/id-own-weather")).isEmpty());
    EXPECT_EQ(service().requestsTo(QStringLiteral("ai-addons/id-weather-effect")).size(), before);
    // The registry is emptied while this container's holders still exist, then the container is
    // cleared, and the loop settles before the local objects go out of scope.
    AddonSettingsHolders::clear();
    local.clear();
    settle();
}

TEST_F(SceneHolders, FetchKeepsEnabledTemplatesByOrderAndKeepsTheListOnFailure)
{
    const QString path = QStringLiteral("ai-addons/id-weather-effect");
    // Wraps the templates in the service's envelope, for the add-on that the workspace is on.
    auto reply = [](const QJsonArray& templates) {
        return QJsonObject{{"success", true},
                           {"data", QJsonObject{{"id", "id-weather-effect"},
                                                {"key", "weather-effect"},
                                                {"name", "Weather"},
                                                {"templates", templates}}}};
    };
    auto preset = [](const QString& id, int order, bool enabled = true) {
        return QJsonObject{{"id", id}, {"order", order}, {"isEnabled", enabled}};
    };
    auto& weather = holder<WeatherEffectSettingsController>();
    // The fetch made at the holder's start must be over, or it would be counted among the stalled
    // requests below.
    ASSERT_TRUE(waitUntil([&] { return !weather.isLoadingTemplates.value(); }));

    service().setStalled(path);
    bool firstDone = false, secondDone = false;
    // Holder and flag are parameters because the coroutine outlives the temporary lambda:
    // parameters live in the coroutine's frame, while captures would be gone once this statement
    // ends.
    auto first = [](WeatherEffectSettingsController& h, bool& done) -> QCoro::Task<> {
        co_await h.fetchTemplates();
        done = true;
    }(weather, firstDone);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    auto second = [](WeatherEffectSettingsController& h, bool& done) -> QCoro::Task<> {
        co_await h.fetchTemplates();
        done = true;
    }(weather, secondDone);
    // A count of two shows that the second fetch sends its own request and does not join the
    // first.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 2; }));
    EXPECT_TRUE(weather.isLoadingTemplates.value());
    // The held requests are answered in order: the older one last.
    service().setStalled(path, false);
    // One call answers both held requests with the same body, so both coroutines can finish.
    service().releaseStalledWith(200, reply(QJsonArray{preset("old", 1)}));
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    // Both got the same late answer; now the newer one is answered alone.
    service().script(path, 200, reply(QJsonArray{preset("b", 5), preset("off", 1, false), preset("a", 0)}), 1);
    run([](WeatherEffectSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(weather));
    QStringList ids;
    for (const AddonTemplateModel& m : weather.templates.values())
        ids << m.id;
    // "off" is disabled and dropped; "a" with order 0 goes before "b" with order 5, although the
    // reply lists them the other way round.
    EXPECT_EQ(ids, (QStringList{"a", "b"})); // enabled, by order
    EXPECT_FALSE(weather.isLoadingTemplates.value());

    // A failure keeps the list.
    service().failNext(path, 500, 500, QStringLiteral("boom"));
    run([](WeatherEffectSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(weather));
    // The two templates from the last good reply are still there, and the error ends up in the
    // log.
    EXPECT_EQ(weather.templates.size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("fetchTemplates error: ")));
}

TEST_F(SceneHolders, OnlyTheNewestOfOverlappingFetchesLands)
{
    const QString path = QStringLiteral("ai-addons/id-weather-effect");
    auto& weather = holder<WeatherEffectSettingsController>();
    ASSERT_TRUE(waitUntil([&] { return !weather.isLoadingTemplates.value(); }));
    // First request stalls; a newer one answers at once; then the old one arrives.
    service().setStalled(path);
    bool firstDone = false;
    auto first = [](WeatherEffectSettingsController& h, bool& done) -> QCoro::Task<> {
        co_await h.fetchTemplates();
        done = true;
    }(weather, firstDone);
    // The old request has to be held before the stall is lifted, or it would be answered at once
    // and the overlap would be lost.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // Lifting the stall affects new requests only; the one already held stays open until it is
    // released.
    service().setStalled(path, false);
    service().script(
        path, 200,
        QJsonObject{{"success", true},
                    {"data", QJsonObject{{"id", "id-weather-effect"},
                                         {"key", "weather-effect"},
                                         {"templates", QJsonArray{QJsonObject{{"id", "new"}, {"order", 1}}}}}}},
        1);
    run([](WeatherEffectSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(weather));
    ASSERT_EQ(weather.templates.size(), 1);
    EXPECT_EQ(weather.templates.at(0).id, QStringLiteral("new"));
    service().releaseStalledWith(
        200, QJsonObject{{"success", true},
                         {"data", QJsonObject{{"id", "id-weather-effect"},
                                              {"key", "weather-effect"},
                                              {"templates", QJsonArray{QJsonObject{{"id", "old"}, {"order", 1}}}}}}});
    // Waiting for the old fetch to finish proves that its answer was handled and discarded.
    // Without the wait the checks below could pass before it arrived.
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    ASSERT_EQ(weather.templates.size(), 1);
    EXPECT_EQ(weather.templates.at(0).id, QStringLiteral("new"));
}

TEST_F(SceneHolders, AHolderLoadsOnlyItsOwnAddonsTemplates)
{
    auto& lighting = holder<LightingEffectSettingsController>();
    // Drops the requests made while the fixture was set up, so the log shows only what this fetch
    // causes.
    service().clearRequestLog();
    run([](LightingEffectSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(lighting));
    // The workspace is on weather effect, so the lighting holder must not load that add-on's
    // templates as its own. It makes no such request and its list stays empty.
    EXPECT_TRUE(service().requestsTo(QStringLiteral("ai-addons/id-weather-effect")).isEmpty());
    EXPECT_TRUE(lighting.templates.isEmpty());
}

TEST_F(SceneHolders, TheWorkspaceResetKeepsWhatItShould)
{
    auto& lighting = holder<LightingEffectSettingsController>();
    auto& style = holder<StyleTransferSettingsController>();
    auto& background = holder<BackgroundReplaceSettingsController>();
    auto& retouch = holder<ProductRetouchSettingsController>();
    // Every field gets a value away from its starting one, so that the checks can tell a kept
    // field from a reset one.
    lighting.changeTab(1);
    lighting.noRunray = true;
    lighting.selectedTemplateId = "4";
    lighting.setPromptText("x");
    style.selectedTemplateId = "2";
    style.toggleFilter("warm");
    style.setPromptText("y");
    background.changeTab(2);
    background.selectedTemplateId = "1";
    background.targetImage.set(ImageModel::create("t"));
    background.isDraggingOver = true;
    retouch.optionFor("remove_dust") = true;
    retouch.setPromptText("z");

    // Goes through the kinds in the order the registry prescribes; find() can return null for a
    // kind, which is skipped.
    for (AddonSettingsHolderKind kind : AddonSettingsHolders::workspaceResetOrder())
        if (AddonSettingsHolder* found = AddonSettingsHolders::find(kind))
            found->resetWorkspaceFields();

    // What survives differs by holder. Lighting keeps its tab and the rays switch but loses
    // template and prompt; style transfer keeps template and filters; product retouch keeps its
    // options; background replace goes back to its start. The prompt is emptied in all four.
    EXPECT_EQ(lighting.currentTab.value(), 1);
    EXPECT_TRUE(lighting.noRunray.value());
    EXPECT_TRUE(lighting.selectedTemplateId.value().isEmpty());
    EXPECT_TRUE(lighting.prompt.value().isEmpty());
    // The prompt exists both as a value and as a text document. Both must be emptied, or the
    // editor would go on showing the old text.
    EXPECT_TRUE(lighting.promptController->toPlainText().isEmpty());
    EXPECT_EQ(style.selectedTemplateId.value(), QStringLiteral("2"));
    EXPECT_EQ(style.selectedFilters.values(), QList<QString>{"warm"});
    EXPECT_TRUE(style.prompt.value().isEmpty());
    EXPECT_EQ(background.currentTab.value(), 0);
    EXPECT_TRUE(background.selectedTemplateId.value().isEmpty());
    EXPECT_FALSE(background.targetImage.hasValue());
    EXPECT_FALSE(background.isDraggingOver.value());
    EXPECT_TRUE(retouch.optionFor("remove_dust").value());
    EXPECT_TRUE(retouch.prompt.value().isEmpty());
}

TEST_F(SceneHolders, EveryHolderIsFoundBySlugAndCreatedAgainAfterDisposal)
{
    // Style transfer and visual effect are listed with a hyphen and with an underscore; both
    // spellings must lead to a holder.
    for (const char* slug :
         {"background-replace", "product-background", "product-retouch", "beautify-house", "beautify-surface",
          "lighting-effect", "weather-effect", "style-transfer", "style_transfer", "visual-effect", "visual_effect"}) {
        AddonSettingsHolder* found = AddonSettingsHolders::forSlug(QLatin1String(slug));
        ASSERT_TRUE(found) << slug;
        // forSlug() returns the general holder type, and the cast checks that the same object can
        // also build the rows of an Apply.
        EXPECT_TRUE(dynamic_cast<AddonApplySettings*>(found)) << slug;
    }
    auto* first = ServiceContainer::instance().findOrNull<WeatherEffectSettingsController>();
    ASSERT_TRUE(first);
    // Leaves a mark in the first holder, so that getting the old one back would show in the last
    // check.
    first->setPromptText("kept?");
    ServiceContainer::instance().remove<WeatherEffectSettingsController>();
    settle();
    // Registered again at the route's next binding; a fresh holder.
    SceneToolSeams::install(ServiceContainer::instance());
    auto* second = ServiceContainer::instance().findOrNull<WeatherEffectSettingsController>();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->prompt.value().isEmpty());
}

} // namespace

#include "tools/local_service/service_state.h"

namespace {

// Runs against the presets and configuration the local service ships with, where the tests above
// script their own replies.
TEST_F(SceneHolders, TheLocalServicesScenePresetsArriveEnabledAndInOrder)
{
    const local_service::ServiceState::Addon* weather =
        local_service::ServiceState::of(service()).addon(QStringLiteral("weather-effect"));
    ASSERT_TRUE(weather);
    // The id comes from the service's state, but the details go through the repository, so the
    // parsing of the reply is covered too.
    const AddonModel details = run(ServiceContainer::instance().find<AddonRepository>().getAddonDetails(weather->id));
    // Set before the holder is asked for, because it fetches for the workspace's current add-on.
    workspace->currentAddon.set(details);
    auto& holderOfWeather = holder<WeatherEffectSettingsController>();
    run([](WeatherEffectSettingsController& h) -> QCoro::Task<bool> {
        co_await h.fetchTemplates();
        co_return true;
    }(holderOfWeather));
    QList<qint64> orders;
    for (const AddonTemplateModel& model : holderOfWeather.templates.values()) {
        orders << model.order;
        EXPECT_TRUE(model.isEnabled);
    }
    // The numbers have a gap, so a preset's order is not the same as its position in the list.
    EXPECT_EQ(orders, (QList<qint64>{0, 1, 3}));
    // Choosing the preset numbered 0 sends it.
    holderOfWeather.changeTab(0);
    holderOfWeather.selectedTemplateId = QString::number(orders.first());
    // The preset chosen as "0" has to arrive as the number 0 and must not be dropped as if nothing
    // were chosen.
    EXPECT_EQ(compact(*storedRow(QStringLiteral("weather-effect"))), QStringLiteral(R"({"template_id":0})"));

    const local_service::ServiceState::Addon* retouch =
        local_service::ServiceState::of(service()).addon(QStringLiteral("product-retouch"));
    ASSERT_TRUE(retouch);
    workspace->currentAddon.set(run(ServiceContainer::instance().find<AddonRepository>().getAddonDetails(retouch->id)));
    auto& retouchHolder = holder<ProductRetouchSettingsController>();
    // Four options and a limit of 2000 differ from the built-in three and 4000, so these values
    // can only come from the service's configuration.
    EXPECT_EQ(retouchHolder.optionKeys().size(), 4);
    EXPECT_EQ(retouchHolder.maxPromptLength(), 2000);
    EXPECT_TRUE(retouchHolder.supportsPrompt());
}

} // namespace

// The settings panel refreshes Apply on the holder's validity signal: every
// value an Apply test reads raises it.
TEST_F(SceneHolders, EveryValueTheApplyTestReadsRaisesTheValiditySignal)
{
    auto& background = holder<BackgroundReplaceSettingsController>();
    auto& lighting = holder<LightingEffectSettingsController>();
    auto& retouch = holder<ProductRetouchSettingsController>();
    auto& effect = holder<VisualEffectSettingsController>();
    auto& product = holder<ProductBackgroundSettingsController>();
    // The signals are fetched while the table is built, but each change runs later in the loop,
    // after a listener is connected.
    const struct {
        const char* name;
        const ObservableBase* signal;
        std::function<void()> change;
    } cases[] = {
        {"tab", background.applyValidityChanges(), [&] { background.changeTab(1); }},
        {"template", background.applyValidityChanges(), [&] { background.selectTemplate(QStringLiteral("3")); }},
        {"prompt", background.applyValidityChanges(), [&] { background.setPromptText(QStringLiteral("sea")); }},
        {"background image", background.applyValidityChanges(),
         [&] { background.targetImage.set(ImageModel::create(QStringLiteral("bg"))); }},
        {"background upload", background.applyValidityChanges(), [&] { background.isUploadingTarget = true; }},
        {"reference image", product.applyValidityChanges(),
         [&] { product.referenceImage.set(ImageModel::create(QStringLiteral("ref"))); }},
        {"light rays", lighting.applyValidityChanges(), [&] { lighting.noRunray = true; }},
        {"retouch option", retouch.applyValidityChanges(),
         [&] { retouch.optionFor(QStringLiteral("remove_dust")) = true; }},
        {"effect amount", effect.applyValidityChanges(), [&] { effect.amount = QStringLiteral("high"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.signal);
        int raised = 0;
        // The listener writes to a counter local to this round, so it is disconnected before the
        // round ends; several cases share one signal.
        const QMetaObject::Connection counting =
            QObject::connect(c.signal, &ObservableBase::changed, [&] { ++raised; });
        c.change();
        QObject::disconnect(counting);
        // A change may raise the signal more than once, for instance through several fields; only
        // silence would leave Apply out of date.
        EXPECT_GE(raised, 1);
    }
    // The panel needs this interface to listen at all, so the holders found by slug are checked
    // for it as well.
    for (const char* slug : {"background-replace", "weather-effect", "beautify-house", "visual-effect"})
        EXPECT_TRUE(dynamic_cast<AddonApplyValidityChanges*>(AddonSettingsHolders::forSlug(QString::fromLatin1(slug))))
            << slug;
}
