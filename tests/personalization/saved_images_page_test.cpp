// The saved-images page on the real holder: its keys (passed on while a
// dialog is open), the select chip, the sort menu, the delete button, and
// pictures of the empty page, of 30 images with a selection and of the
// confirmation in Vietnamese, English and Chinese.
#include "common/widgets/button_primary.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/preferences/saved_images/saved_images_screen.h"
#include "features/services/preferences/saved_images_controller.h"
#include "localization/locale_settings.h"
#include "tests/personalization/temp_home.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "tests/support/pictures.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

namespace zarvi::test {
namespace {

// Shows the saved-images page in a real window and drives it with key presses and mouse clicks,
// then compares the holder's selection and sort order with what the widgets show. A test writes
// pictures and their stored list first, then calls open(), which builds the navigator, starts on
// the page and returns its body once loading has ended. The page and the test share one holder,
// found in the test's own container. The stores and popups behind it keep static state, so it is
// set up before each test and undone after it, with the window going before the container its
// pages refer to.
class SavedImagesPageTest : public ServiceCallsTest {
protected:
    void SetUp() override
    {
        ServiceCallsTest::SetUp();
        ServiceContainer::instance().clear();
        // Widgets that earlier tests left for deferred deletion are destroyed here, before the new
        // window opens and can share events with them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZAppTheme::apply(*qApp);
        home.emplace();
        // Both classes keep a static pointer to the fixture's store, so TearDown has to set it
        // back to null before the store goes.
        SavedAddonImagesStore::setStore(&store);
        SavedImagesMeter::setStore(&store);
        LocaleSettings::instance().setLocale(AppLocale::en);
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
    }
    void TearDown() override
    {
        // The order matters: the navigator and its pages refer to the container, and the holder in
        // the container uses the store and the files under the home. Each goes before what it
        // depends on.
        window.reset();
        container.clear();
        ServiceContainer::instance().clear();
        SavedImagesMeter::setStore(nullptr);
        SavedAddonImagesStore::setStore(nullptr);
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        LocaleSettings::instance().setLocale(AppLocale::en);
        home.reset();
        ServiceCallsTest::TearDown();
    }

    // `count` saved pictures of distinct colours, in the global list.
    void savePictures(int count)
    {
        // Starts from an empty list, so a call replaces the stored list and doesn't add to it.
        QJsonArray list;
        for (int i = 0; i < count; ++i) {
            QImage picture(240, 320, QImage::Format_RGB32);
            // A step of 37 degrees shares no factor with 360, so hues repeat after 360 pictures at
            // the earliest: picture 10 gets 370 % 360 = 10. The inner rectangle takes the opposite
            // hue.
            picture.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
            QPainter p(&picture);
            p.fillRect(QRect(40, 60, 160, 200), QColor::fromHsv((i * 37 + 180) % 360, 120, 230));
            p.end();
            const QString path = home->support + QStringLiteral("/saved/photo_%1.png").arg(i, 2, 10, QLatin1Char('0'));
            QDir().mkpath(QFileInfo(path).absolutePath());
            picture.save(path);
            QFile f(path);
            // ReadWrite keeps the content; WriteOnly alone would empty the picture that was just
            // saved.
            f.open(QIODevice::ReadWrite);
            // Each picture is a minute older than the one before, so sorting by newest gives the
            // order of the list and items.at(i) is picture i.
            f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * i), QFileDevice::FileModificationTime);
            f.close();
            list.append(
                QJsonObject{{QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                            {QStringLiteral("fileName"), QString()},
                            {QStringLiteral("originalFileName"), QStringLiteral("Portrait session %1.png").arg(i + 1)},
                            {QStringLiteral("fullPath"), path},
                            {QStringLiteral("originalFullPath"), QString()},
                            {QStringLiteral("imageUrl"), QJsonValue::Null},
                            {QStringLiteral("imageEditedUrl"), QString()},
                            {QStringLiteral("fileId"), QJsonValue::Null},
                            {QStringLiteral("savedAt"), double(clock.nowMsSinceEpoch())}});
        }
        store.write(QStringLiteral("saved_addon_images_global_addon_images"), list);
        // Drops the lists held in memory, so the next load reads what was just written.
        SavedAddonImagesStore::resetCache();
    }

    SavedImagesDesktopScreen* open()
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(container, window.get());
        layout->addWidget(navigator);
        QList<RouteDefinition> routes;
        RouteDefinition saved;
        saved.name = ZRoutes::savedImages;
        // The page gets the test's container, not the program's; the check after the start relies
        // on that.
        saved.page = [this] { return new SavedImagesScreen(container); };
        RouteDefinition preferences;
        preferences.name = ZRoutes::previewSetting;
        preferences.page = [] { return new QLabel(QStringLiteral("preferences")); };
        routes << saved << preferences;
        navigator->setRoutes(routes);
        navigator->setHomePage([] { return new QLabel; });
        window->resize(1440, 900);
        window->show();
        navigator->start(ZRoutes::savedImages);
        // The page's holder is the one of the container it was built with.
        EXPECT_FALSE(ServiceContainer::instance().isRegistered<SavedImagesController>());
        SavedImagesController& images = container.find<SavedImagesController>();
        // A stop after the first load could hand out cards that the second one then replaces, so
        // the wait wants two loads counted and the flag down.
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return images.loadGeneration >= 2 && !images.isLoading.value();
        }));
        // The total size is worked out apart from the loading flag, so it is awaited separately.
        auto settled = run(images.settledTotalUsedBytes());
        EXPECT_TRUE(settled->done);
        // The cast gives null if another page is on top. The callers check for that before they
        // use the body.
        auto* screen = qobject_cast<SavedImagesScreen*>(navigator->widgetOf(navigator->top()->id));
        EXPECT_NE(screen, nullptr);
        return screen ? screen->body() : nullptr;
    }
    // Pictures reach the cards some time after the cards exist. Settled doesn't yet mean shown, so
    // a test that needs the image also asks hasPicture(). An empty grid passes at once.
    void waitForPictures(SavedImagesDesktopScreen* body)
    {
        EXPECT_TRUE(waitUntil([&] {
            for (SavedImageCard* card : body->grid()->cards())
                if (!card->pictureSettled())
                    return false;
            return true;
        }));
        QCoreApplication::processEvents();
    }
    void picture(const QString& name)
    {
        QCoreApplication::processEvents();
        test::writePicture(grabPicture(window.get()), QStringLiteral("saved_images"), name);
    }
    // True for whatever modal route is on top, so it serves for the confirmation and for the sort
    // menu alike.
    static bool dialogOpen(Navigator* navigator) { return navigator->top() && navigator->top()->isModal(); }

    std::optional<TempHome> home;
    ServiceContainer container;
    std::unique_ptr<QWidget> window;
    // Belongs to the window as its child, so it must not be used after window.reset() until open()
    // has set it again.
    Navigator* navigator = nullptr;
};

TEST_F(SavedImagesPageTest, KeysSelectDeselectAndAskBeforeDeletingAndPassOnWhileADialogIsOpen)
{
    savePictures(3);
    SavedImagesDesktopScreen* body = open();
    ASSERT_NE(body, nullptr);
    SavedImagesController& images = container.find<SavedImagesController>();
    ASSERT_EQ(body->grid()->cards().size(), 3);
    EXPECT_TRUE(body->deleteButton()->isDisabledFlag());

    // One key press: the selection it starts from, the size expected after it and whether the
    // question opens. Delete and Backspace ask but leave the selection as it is, so before and
    // after are equal in their rows.
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int selectedBefore; // -1: all
        int selectedAfter;
        bool dialog;
    };
    const QList<Key> keys = {
        {Qt::Key_Delete, Qt::NoModifier, 0, 0, false}, // nothing selected: passes on
        {Qt::Key_Backspace, Qt::NoModifier, 0, 0, false}, //
        {Qt::Key_Escape, Qt::NoModifier, 0, 0, false}, //
        {Qt::Key_A, Qt::ControlModifier, 0, 3, false}, // all
        {Qt::Key_A, Qt::MetaModifier, -1, 0, false}, // all selected: none
        {Qt::Key_Escape, Qt::NoModifier, 2, 0, false},    {Qt::Key_Delete, Qt::NoModifier, 1, 1, true},
        {Qt::Key_Backspace, Qt::NoModifier, 2, 2, true},  {Qt::Key_B, Qt::NoModifier, 2, 2, false},
    };
    for (const Key& k : keys) {
        // Each row starts from an empty selection and doesn't depend on the row before it.
        images.deselectAll();
        const int before = k.selectedBefore < 0 ? 3 : k.selectedBefore;
        // Selects the first items one by one; -1 stands for all 3, the case in which the
        // select-all key has to empty the selection.
        for (int i = 0; i < before; ++i)
            images.toggleSelect(images.items.at(i).id);
        body->setFocus();
        QTest::keyClick(body, k.key, k.modifiers);
        EXPECT_EQ(images.selectedIds.value().size(), k.selectedAfter) << int(k.key);
        EXPECT_EQ(dialogOpen(navigator), k.dialog) << int(k.key);
        if (dialogOpen(navigator)) {
            // While the confirmation is open every key passes on.
            QTest::keyClick(body, Qt::Key_A, Qt::ControlModifier);
            // Had the page taken these two keys, the first would have selected all 3 and this one
            // would have emptied the selection. The unchanged size shows that neither was taken.
            QTest::keyClick(body, Qt::Key_Escape);
            EXPECT_EQ(images.selectedIds.value().size(), k.selectedAfter);
            navigator->back();
            // The question has to be gone before the next row, or the next key would be passed on
            // as well.
            ASSERT_TRUE(waitUntil([&] { return !dialogOpen(navigator); }));
        }
    }
    EXPECT_EQ(body->grid()->cards().size(), 3) << "asking deletes nothing";
}

TEST_F(SavedImagesPageTest, TheChipTheSortMenuAndTheCards)
{
    savePictures(4);
    SavedImagesDesktopScreen* body = open();
    ASSERT_NE(body, nullptr);
    SavedImagesController& images = container.find<SavedImagesController>();
    auto chipText = [&] { return body->selectChip()->findChild<QLabel*>()->text(); };
    EXPECT_EQ(chipText(), QStringLiteral("Select all"));
    QTest::mouseClick(body->selectChip(), Qt::LeftButton);
    EXPECT_EQ(images.selectedIds.value().size(), 4);
    EXPECT_EQ(chipText(), QStringLiteral("Deselect"));
    EXPECT_FALSE(body->deleteButton()->isDisabledFlag());
    QTest::mouseClick(body->selectChip(), Qt::LeftButton);
    EXPECT_TRUE(images.selectedIds.value().isEmpty());

    // A tap on a card toggles it.
    SavedImageCard* first = body->grid()->cards().first();
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_TRUE(first->isSelected());
    // The selection stores item ids, not positions, so it doesn't depend on how the cards are
    // sorted.
    EXPECT_EQ(images.selectedIds.value(), QStringList{first->item().id});

    // The sort menu: the four entries, the choice applied.
    auto sortText = [&] { return body->sortButton()->findChild<QLabel*>()->text(); };
    EXPECT_EQ(sortText(), QStringLiteral("Newest"));
    QTest::mouseClick(body->sortButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogOpen(navigator));
    QWidget* menu = navigator->widgetOf(navigator->top()->id);
    QStringList entries;
    QAbstractButton* largest = nullptr;
    // Collects the texts in the order of the child widgets, which is the order the comparison
    // below expects.
    for (QAbstractButton* row : menu->findChildren<QAbstractButton*>()) {
        entries.append(row->text());
        if (row->text() == QStringLiteral("Largest size"))
            largest = row;
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Newest"), QStringLiteral("Oldest"), QStringLiteral("Largest size"),
                                    QStringLiteral("Smallest size")}));
    ASSERT_NE(largest, nullptr);
    largest->click();
    EXPECT_EQ(images.sortBy.value(), SavedImagesController::kLargest);
    EXPECT_EQ(sortText(), QStringLiteral("Largest size"));
    // A value that matches no entry falls back to the label of the default order.
    images.sortBy.set(QStringLiteral("something else"));
    EXPECT_EQ(sortText(), QStringLiteral("Newest"));
}

TEST_F(SavedImagesPageTest, PicturesOfTheEmptyPageThirtyImagesAndTheConfirmation)
{
    for (AppLocale locale : {AppLocale::vi, AppLocale::en, AppLocale::zhCn}) {
        LocaleSettings::instance().setLocale(locale);
        const QString lang = QLatin1String(appLocaleLanguageCode(locale).data());
        SCOPED_TRACE(lang.toStdString());
        // The holder of the previous language still has its 30 images. It goes together with the
        // stored list and the cache, or this page wouldn't be empty.
        container.clear();
        store.remove(QStringLiteral("saved_addon_images_global_addon_images"));
        SavedAddonImagesStore::resetCache();
        SavedImagesDesktopScreen* body = open();
        ASSERT_NE(body, nullptr);
        expectShowsWhole(window.get(), QStringLiteral("empty_") + lang);
        picture(QStringLiteral("empty_") + lang);
        window.reset();

        // A holder kept from the empty page would already count two loads, so the wait in open()
        // could end before the new list is read.
        container.clear();
        savePictures(30);
        body = open();
        ASSERT_NE(body, nullptr);
        SavedImagesController& images = container.find<SavedImagesController>();
        ASSERT_EQ(body->grid()->cards().size(), 30);
        for (int i : {0, 3, 4, 11})
            images.toggleSelect(images.items.at(i).id);
        // Without this wait a picture could be taken while cards still lack their image.
        waitForPictures(body);
        for (SavedImageCard* card : body->grid()->cards())
            EXPECT_TRUE(card->hasPicture()) << card->item().path.toStdString();
        expectShowsWhole(window.get(), QStringLiteral("thirty_") + lang);
        picture(QStringLiteral("thirty_selected_") + lang);

        QTest::keyClick(body, Qt::Key_Delete);
        ASSERT_TRUE(dialogOpen(navigator));
        picture(QStringLiteral("confirm_") + lang);
        // Goes back without confirming, so the images aren't deleted.
        navigator->back();
        window.reset();
    }
}

} // namespace
} // namespace zarvi::test
