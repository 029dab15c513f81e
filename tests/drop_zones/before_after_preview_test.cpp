// The add-on card's before/after preview: what it shows for which examples,
// the fall-backs of its pictures and the divider's pointer arithmetic.
#include "common/widgets/upload/addon_before_after_preview.h"
#include "common/widgets/upload/addon_preview_assets.h"
#include "drop_zones_support.h"
#include "utils/helpers/background_task.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPromise>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace zarvi::test {

namespace {

// Every thread of `pool` held until release().
struct Busy {
    // Borrowed, not owned: the pool has to outlive this object, whose destructor still waits on
    // it.
    QThreadPool* pool;
    // Starts without permits, so each job blocks in acquire() until release() hands out one permit
    // per job.
    QSemaphore gate;
    // How many permits are still owed to the blocked jobs; zero once release() has run.
    int threads;
    explicit Busy(QThreadPool* held) : pool(held), threads(held->maxThreadCount())
    {
        // One blocking job for each thread the pool may run, so work started afterwards queues
        // behind them. The jobs reach the gate through this object, which therefore must not go
        // while one of them runs.
        for (int i = 0; i < threads; ++i)
            pool->start([this] { gate.acquire(); });
    }
    void release()
    {
        gate.release(threads);
        // Makes a second call hand out zero permits. The destructor calls release() again after a
        // test already did, and the count must not grow twice.
        threads = 0;
    }
    // Covers a test that leaves early through a failed ASSERT: the threads are let go even then.
    // The wait comes after the release, since the other way round it would wait for jobs that
    // cannot end, and it keeps the gate alive until the last job has left acquire().
    ~Busy()
    {
        release();
        pool->waitForDone();
    }
};

// Fixture for the preview, its single sides and its divider. It points the static asset folder and
// the static picture loader at test data and puts both back afterwards. The helpers build a
// widget, show it at a known size and wait until it reaches the state a test starts from.
class PreviewTest : public DropZoneFixture {
protected:
    void SetUp() override
    {
        DropZoneFixture::SetUp();
        assets = engine->project().assetsPath();
        AddonPreviewAssets::setAssetFolder(assets);
        // Pictures of the service: these addresses load, every other fails.
        AddonPreviewNetworkImages::setLoader([this](QString url, int maxHeight) -> QCoro::Task<QImage> {
            // Noted before the address is looked at, so failing pictures count too. A test that
            // installs its own loader has to append here itself if it wants to check heights.
            requestedHeights.append(maxHeight);
            QImage image;
            if (url.contains(QLatin1String("before")))
                image = solid(QColor(40, 90, 200));
            else if (url.contains(QLatin1String("after")) || url.contains(QLatin1String("main")))
                image = solid(QColor(230, 140, 40));
            // An address that matched nothing leaves the image null, and that is how a failed load
            // is told to the preview. The size asked for is ignored here: every picture is 200 by
            // 260.
            co_return image;
        });
    }
    void TearDown() override
    {
        // The loader is static and its lambda holds a pointer to this fixture, so it is dropped
        // before the fixture goes. The base class is torn down last, the reverse of SetUp.
        AddonPreviewNetworkImages::setLoader({});
        AddonPreviewAssets::setAssetFolder(std::nullopt);
        DropZoneFixture::TearDown();
    }
    static QImage solid(const QColor& colour)
    {
        QImage image(200, 260, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return image;
    }
    // An asset picture of the engine's asset folder ("assets/…").
    void writeAsset(const QString& assetPath, const QColor& colour)
    {
        // Cuts the seven characters of "assets/", because the folder already stands for them:
        // "assets/images/addons/k/after.png" becomes "images/addons/k/after.png" below the asset
        // folder.
        const QString path = assets + QLatin1Char('/') + assetPath.mid(7);
        // Saving a picture does not create missing folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A failed ASSERT leaves this helper but not the calling test, which runs on without the
        // picture.
        ASSERT_TRUE(solid(colour).save(path));
    }
    // Loads the list of assets afresh. A test that relies on a picture found through the add-on's
    // key writes it with writeAsset() before calling this.
    void loadAssets()
    {
        AddonPreviewAssets::reset();
        awaitTask(AddonPreviewAssets::ensureLoaded());
        ASSERT_TRUE(AddonPreviewAssets::isLoaded());
    }
    // Fills the key and the three addresses and leaves the rest of the model at its defaults;
    // nullopt means the add-on has no such address.
    static AddonModel addon(const QString& key, std::optional<QString> before, std::optional<QString> after,
                            std::optional<QString> main = std::nullopt)
    {
        AddonModel model;
        model.key = key;
        model.beforePreviewUrl = std::move(before);
        model.afterPreviewUrl = std::move(after);
        model.imageUrl = std::move(main);
        return model;
    }
    AddonBeforeAfterPreview* makePreview(const AddonModel& model, const QString& placeholder = {})
    {
        auto* preview = new AddonBeforeAfterPreview(model, placeholder, 20);
        show(preview, QSize(258, 344));
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one. The caller gets the preview even when it did not settle in
        // time.
        EXPECT_TRUE(settle([&] { return preview->isSettled(); }));
        return preview;
    }
    // Pictures of the service where the before picture comes at once and
    // the after picture once the promise returned finishes.
    std::shared_ptr<QPromise<void>> holdAfterPicture()
    {
        // Shared by the loader's lambda and the caller, so the promise lives as long as either
        // needs it. The loader set here stays in place until another one is set or TearDown drops
        // it.
        auto afterHeld = std::make_shared<QPromise<void>>();
        afterHeld->start();
        AddonPreviewNetworkImages::setLoader([afterHeld](QString url, int) -> QCoro::Task<QImage> {
            if (url.contains(QLatin1String("after"))) {
                // The load is suspended here until the test calls finish(). Captures live in the
                // lambda and not in the coroutine's frame, so the code after the wait uses none of
                // them; keep it so, as the loader may be replaced while a load is waiting.
                BackgroundAwaiter<void> waiting{afterHeld->future()};
                co_await waiting;
                co_return solid(QColor(230, 140, 40));
            }
            co_return solid(QColor(40, 90, 200));
        });
        return afterHeld;
    }
    static AddonModel comparedAddon()
    {
        return addon(QStringLiteral("a"), QStringLiteral("https://cdn.example.com/before.jpg"),
                     QStringLiteral("https://cdn.example.com/after.jpg"));
    }
    // A preview shown with its before picture and a comparison kept while
    // the after picture is held.
    AddonBeforeAfterPreview* showWithoutAfter(const AddonModel& model)
    {
        // Needs holdAfterPicture() first. It does not go through makePreview(), which waits for
        // isSettled(), a state these tests expect only after the held picture was let go.
        auto* preview = new AddonBeforeAfterPreview(model, {}, 20);
        show(preview, QSize(258, 344));
        AddonBeforeAfterSlider* slider = preview->slider();
        EXPECT_TRUE(
            settle([&] { return preview->beforeSide()->isFinished() && slider && slider->picture().isHeld(); }));
        // Paints once without waiting for the event loop, so the comparison without the after
        // picture has been on screen before the test goes on.
        if (slider)
            slider->repaint();
        return preview;
    }
    // A bare slider whose two sides have no picture of their own. At the default width of 1000 one
    // pixel is 0.001 of the divider's value, so a pointer at x = 250 stands for 0.25.
    AddonBeforeAfterSlider* makeSlider(int width = 1000)
    {
        auto* before =
            new AddonPreviewSide(AddonPreviewNone{}, QString::fromLatin1(AddonBeforeAfterPreview::kDefaultPlaceholder));
        auto* after =
            new AddonPreviewSide(AddonPreviewNone{}, QString::fromLatin1(AddonBeforeAfterPreview::kDefaultPlaceholder));
        auto* slider = new AddonBeforeAfterSlider(before, after, 20);
        // The slider's constructor takes the sides, so they exist before it and get their parent
        // afterwards. From then on Qt deletes them along with the slider.
        before->setParent(slider);
        after->setParent(slider);
        show(slider, QSize(width, 300));
        slider->setValueFromView(1.0); // whatever the pointer did while it was shown
        return slider;
    }
    // A move without any button held. sendEvent() delivers it before it returns, so the event may
    // live on the stack and the value can be checked right after the call.
    void hover(QWidget* widget, const QPointF& at)
    {
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }

    QString assets;
    // The height of each load in the order the loader was called; tests with several cases clear
    // it or compare by position.
    QList<int> requestedHeights;
};

// Runs one add-on through each layout and checks which picture ends up shown. An example counts
// when its address is usable or when an asset exists for the add-on's key.
TEST_F(PreviewTest, WhatTheCardShowsForWhichExamples)
{
    // The one asset written here belongs to the key "with-assets". The other cases use the key
    // "a", so no asset steps in for an address they leave out or get wrong.
    writeAsset(QStringLiteral("assets/images/addons/with-assets/before.png"), Qt::darkBlue);
    loadAssets();
    const QString placeholder = QString::fromLatin1(AddonBeforeAfterPreview::kDefaultPlaceholder);
    struct Case {
        const char* name;
        AddonModel model;
        AddonBeforeAfterPreview::Layout layout;
        QString shown; // what the single side shows (empty for the comparison)
    };
    const QString before = QStringLiteral("https://cdn.example.com/before.jpg");
    const QString after = QStringLiteral("https://cdn.example.com/after.jpg");
    // The unusable addresses are an ftp one, a bare "https:" without a host, blanks and a file
    // address; each counts as no picture and the next choice is taken. Blanks around a good
    // address are cut: the after address with two spaces before and one behind is shown without
    // them.
    const Case cases[] = {
        {"both examples", addon(QStringLiteral("a"), before, after), AddonBeforeAfterPreview::Layout::comparison, {}},
        {"only the after example",
         addon(QStringLiteral("a"), std::nullopt, QStringLiteral("  ") + after + QStringLiteral(" ")),
         AddonBeforeAfterPreview::Layout::afterOnly, after},
        {"only a before asset", addon(QStringLiteral("with-assets"), std::nullopt, std::nullopt),
         AddonBeforeAfterPreview::Layout::beforeOnly, QStringLiteral("assets/images/addons/with-assets/before.png")},
        {"neither, a usable main picture",
         addon(QStringLiteral("a"), std::nullopt, QStringLiteral("ftp://x/after.png"),
               QStringLiteral("https://cdn.example.com/main.png")),
         AddonBeforeAfterPreview::Layout::mainImage, QStringLiteral("https://cdn.example.com/main.png")},
        {"neither, a blank main picture",
         addon(QStringLiteral("a"), QStringLiteral("https:"), std::nullopt, QStringLiteral("  ")),
         AddonBeforeAfterPreview::Layout::placeholder, placeholder},
        {"neither, a main picture that is no web address",
         addon(QStringLiteral("a"), std::nullopt, std::nullopt, QStringLiteral("file:///tmp/x.png")),
         AddonBeforeAfterPreview::Layout::placeholder, placeholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddonBeforeAfterPreview* preview = makePreview(c.model);
        EXPECT_EQ(preview->layout(), c.layout);
        if (c.layout == AddonBeforeAfterPreview::Layout::comparison) {
            ASSERT_NE(preview->slider(), nullptr);
            EXPECT_EQ(preview->slider()->value(), 1.0) << "the after picture covers the card until the mouse comes";
            EXPECT_EQ(preview->beforeSide()->shownSource(), before);
            EXPECT_EQ(preview->afterSide()->shownSource(), after);
            EXPECT_EQ(preview->slider()->cursor().shape(), Qt::SizeHorCursor);
        } else {
            ASSERT_NE(preview->single(), nullptr);
            EXPECT_EQ(preview->single()->shownSource(), c.shown);
            EXPECT_FALSE(preview->single()->image().isNull());
        }
        delete preview;
    }
    // At the card's height in device pixels, never the cache's largest.
    const int shown = int(std::ceil(344 * qApp->devicePixelRatio()));
    // 344 is the height makePreview() gives the card. At a device pixel ratio of 1.25 each load
    // must ask for 344 x 1.25 = 430, and a fraction is rounded up so the picture is never short of
    // the card.
    EXPECT_TRUE(std::all_of(requestedHeights.cbegin(), requestedHeights.cend(), [&](int h) { return h == shown; }));
}

// A preview that grows loads its pictures again at its new device height;
// the smaller pictures stay shown until the larger ones are there, and
// when those fail.
TEST_F(PreviewTest, PicturesLoadAgainWhenThePreviewGrows)
{
    loadAssets(); // none: the add-ons' own pictures only
    // Captured by reference, so each case switches the loader that is already installed.
    bool largerFails = false;
    AddonPreviewNetworkImages::setLoader([&](QString url, int maxHeight) -> QCoro::Task<QImage> {
        requestedHeights.append(maxHeight);
        QImage image;
        // The picture is as high as asked, so its height later tells which load is on screen. At a
        // ratio of 1 a request for 344 gives 258 by 344, while one for 688 gives a null image when
        // the larger pictures are to fail.
        if (!largerFails || maxHeight <= 344 * qApp->devicePixelRatio()) {
            image = QImage(maxHeight * 3 / 4, maxHeight, QImage::Format_ARGB32_Premultiplied);
            image.fill(url.contains(QLatin1String("before")) ? QColor(40, 90, 200) : QColor(230, 140, 40));
        }
        co_return image;
    });
    const QString before = QStringLiteral("https://cdn.example.com/before.jpg");
    const QString after = QStringLiteral("https://cdn.example.com/after.jpg");
    struct Case {
        const char* name;
        AddonModel model;
        bool largerFails;
    };
    const Case cases[] = {
        {"a comparison", addon(QStringLiteral("a"), before, after), false},
        {"a comparison whose larger pictures fail", addon(QStringLiteral("a"), before, after), true},
        {"the main picture alone",
         addon(QStringLiteral("a"), std::nullopt, QStringLiteral("ftp://x/after.png"),
               QStringLiteral("https://cdn.example.com/main.png")),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        largerFails = c.largerFails;
        // Cleared before the preview is made, so the counts below belong to this case alone.
        requestedHeights.clear();
        AddonBeforeAfterPreview* preview = makePreview(c.model);
        const qreal ratio = preview->devicePixelRatioF();
        const int shown = int(std::ceil(344 * ratio));
        // The height asked for is capped at 1024. At a ratio of 1 the grown card asks for 688; at
        // 1.5 it would need 1032 and asks for 1024.
        const int grown = std::min(1024, int(std::ceil(688 * ratio)));
        // A comparison has two sides and the main picture alone has one; the expected number of
        // loads follows from this list.
        QList<AddonPreviewSide*> sides{preview->single()};
        if (preview->slider())
            sides = {preview->beforeSide(), preview->afterSide()};
        EXPECT_EQ(requestedHeights, QList<int>(sides.size(), shown));
        for (AddonPreviewSide* side : sides)
            EXPECT_EQ(side->image().height(), shown);

        preview->setFixedSize(516, 688);
        ASSERT_TRUE(settle([&] { return preview->height() == 688; }));
        preview->repaint();
        // Waits for the count as well as for isSettled(): the preview was settled before it grew,
        // so that alone could end the wait before the new loads were asked for. A comparison has 2
        // loads from the start and 2 more here, 4 in all.
        ASSERT_TRUE(settle([&] { return requestedHeights.size() == 2 * sides.size() && preview->isSettled(); }));
        EXPECT_EQ(requestedHeights.mid(sides.size()), QList<int>(sides.size(), grown));
        for (AddonPreviewSide* side : sides) {
            // When the larger load fails, the picture keeps its first height and its web address,
            // so the side has not fallen back to the placeholder.
            EXPECT_EQ(side->image().height(), c.largerFails ? shown : grown);
            EXPECT_TRUE(side->shownSource().startsWith(QLatin1String("https://cdn.example.com/")));
        }
        // As high as needed now: frames load nothing more.
        preview->repaint();
        EXPECT_EQ(requestedHeights.size(), 2 * sides.size());
        delete preview;
    }
}

// Asks for a picture and height already being loaded share that load (the
// grid's preload and the card); a later ask loads again.
TEST_F(PreviewTest, AsksForAPictureUnderWayShareItsLoad)
{
    int loads = 0;
    AddonPreviewNetworkImages::setLoader([&](QString, int maxHeight) -> QCoro::Task<QImage> {
        ++loads;
        // Decoding on the background pool keeps the load under way while the next asks come in. A
        // loader that answered at once would be finished before the second ask and there would be
        // nothing to share.
        auto decoding = inBackground([maxHeight] {
            QImage image(maxHeight * 3 / 4, maxHeight, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(230, 140, 40));
            return image;
        });
        QImage image = co_await decoding;
        co_return image;
    });
    // The task returned is thrown away: the coroutine starts when called and runs on without its
    // task object. It writes through a reference, so the test waits for the results before the
    // variables go. The address is taken by value and lives in the frame.
    const auto ask = [](QString url, int height, std::optional<QImage>& into) -> QCoro::Task<> {
        into = co_await AddonPreviewNetworkImages::load(url, height);
    };
    const QString url = QStringLiteral("https://cdn.example.com/after.jpg");
    std::optional<QImage> card, preload, larger, later;
    ask(url, 344, card); // not awaited
    ask(url, 344, preload); // not awaited
    ask(url, 688, larger); // not awaited
    ASSERT_TRUE(settle([&] { return card && preload && larger; }));
    // The two asks at 344 share one call of the loader and the ask at 688 makes its own.
    EXPECT_EQ(loads, 2) << "one per height";
    EXPECT_EQ(card->height(), 344);
    EXPECT_EQ(*preload, *card);
    EXPECT_EQ(larger->height(), 688);
    // The first load at 344 has ended by now, so this ask calls the loader a third time: a load is
    // shared while it runs, not kept afterwards.
    ask(url, 344, later); // not awaited
    ASSERT_TRUE(settle([&] { return later.has_value(); }));
    EXPECT_EQ(loads, 3);
}

// Loads wait in line: no more than parallelLoads() run at once, and a
// freed turn goes to the pictures of shown previews before the list's
// preloads; a preload a preview asks for counts as shown from then on.
TEST_F(PreviewTest, LoadsWaitInLineShownPicturesFirst)
{
    // The last part of each address in the order the loader was called. Loads still waiting in
    // line are not in it, since the loader has not been called for them.
    QStringList started;
    // One promise per started load, at the same index as its name in the list above; finishing it
    // lets that load end.
    QList<std::shared_ptr<QPromise<void>>> held;
    AddonPreviewNetworkImages::setLoader([&](QString url, int) -> QCoro::Task<QImage> {
        started.append(url.section(QLatin1Char('/'), -1));
        auto release = std::make_shared<QPromise<void>>();
        release->start();
        held.append(release);
        BackgroundAwaiter<void> waiting{release->future()};
        co_await waiting;
        co_return solid(QColor(230, 140, 40));
    });
    using Use = AddonPreviewNetworkImages::Use;
    int done = 0;
    // The counter is reached through this lambda after the wait, so the lambda and the counter
    // must outlive each ask. The wait for the full count at the end of the test sees to that.
    const auto ask = [&done](QString name, Use use) -> QCoro::Task<> {
        (void)co_await AddonPreviewNetworkImages::load(QStringLiteral("https://cdn.example.com/") + name, 344, use);
        ++done;
    };
    const int parallel = AddonPreviewNetworkImages::parallelLoads();
    ASSERT_GE(parallel, 2);
    QStringList first;
    for (int i = 0; i < parallel; ++i) {
        first.append(QStringLiteral("busy-%1").arg(i));
        ask(first.last(), Use::shown); // not awaited
    }
    ask(QStringLiteral("preload-a"), Use::preload); // not awaited
    ask(QStringLiteral("preload-b"), Use::preload); // not awaited
    ask(QStringLiteral("shown"), Use::shown); // not awaited
    ask(QStringLiteral("preload-b"), Use::shown); // not awaited: the preload moves up
    // The first asks took all the turns, so nothing asked for after them has reached the loader.
    EXPECT_EQ(started, first);
    EXPECT_EQ(AddonPreviewNetworkImages::loadsRunning(), parallel);
    // Four asks came after the turns were taken but three loads wait: the second ask for preload-b
    // joined the one already in line.
    EXPECT_EQ(AddonPreviewNetworkImages::loadsWaiting(), 3);

    const auto releaseOne = [&](int index) {
        held.at(index)->finish();
        // Read after finish(), so the wait counts on the next load starting in a later turn of the
        // event loop. Were it started inside finish(), the size would already include it and the
        // wait would run out.
        const qsizetype before = started.size();
        return settle([&] { return started.size() == before + 1; });
    };
    ASSERT_TRUE(releaseOne(0));
    ASSERT_TRUE(releaseOne(1));
    ASSERT_TRUE(releaseOne(2));
    // preload-b was raised to a shown picture and goes even before "shown", which was asked for as
    // such earlier. preload-a was first in line but stays a preload, so it comes last.
    EXPECT_EQ(started.mid(parallel).join(QLatin1Char(' ')).toStdString(), "preload-b shown preload-a");
    EXPECT_EQ(AddonPreviewNetworkImages::loadsRunning(), parallel);
    // Includes the three promises finished above; finishing a promise again changes nothing.
    for (const auto& release : held)
        release->finish();
    // Counts asks, not loads: besides the first ones there were preload-a, preload-b twice and
    // "shown", so four more asks for three more loads.
    ASSERT_TRUE(settle([&] { return done == parallel + 4; }));
    EXPECT_EQ(AddonPreviewNetworkImages::loadsRunning(), 0);
    EXPECT_EQ(AddonPreviewNetworkImages::loadsWaiting(), 0);
}

// The comparison is drawn once and copied on later frames until the divider
// moves; what it shows: the after picture darkened by a tenth, the red
// divider at the right edge, the corners outside the rounding left alone.
TEST_F(PreviewTest, TheComparisonIsDrawnOnceUntilTheDividerMoves)
{
    AddonBeforeAfterPreview* preview =
        makePreview(addon(QStringLiteral("a"), QStringLiteral("https://cdn.example.com/before.jpg"),
                          QStringLiteral("https://cdn.example.com/after.jpg")));
    AddonBeforeAfterSlider* slider = preview->slider();
    ASSERT_NE(slider, nullptr);
    const QImage first = slider->grab().toImage();
    // Read after the first grab, because a grab paints and may itself draw the comparison.
    const int draws = slider->picture().drawCount();
    EXPECT_GE(draws, 1);
    for (int i = 0; i < 5; ++i)
        slider->repaint();
    EXPECT_EQ(slider->picture().drawCount(), draws) << "frames without a change copy the drawn comparison";
    EXPECT_EQ(slider->grab().toImage(), first);

    // Two steps of tolerance per colour channel leave room for rounding while blending. The
    // darkened after colour is nine tenths of (230, 140, 40), which is (207, 126, 36).
    const auto near = [](QRgb pixel, QColor expected) {
        return std::abs(qRed(pixel) - expected.red()) <= 2 && std::abs(qGreen(pixel) - expected.green()) <= 2 &&
               std::abs(qBlue(pixel) - expected.blue()) <= 2;
    };
    const QImage shown = first.convertToFormat(QImage::Format_RGB32);
    const int middle = shown.height() / 2;
    EXPECT_TRUE(near(shown.pixel(shown.width() / 2, 40), QColor(207, 126, 36))) << "the after picture, darkened";
    const QRgb divider = shown.pixel(shown.width() - 1, middle);
    EXPECT_GT(qRed(divider), qGreen(divider) + 60) << "the red divider";
    EXPECT_FALSE(near(shown.pixel(0, 0), QColor(207, 126, 36))) << "outside the rounded corner";

    // On a card 258 wide this puts the divider at about 0.39. The pixel at x = 180 then lies right
    // of it and shows the before picture in its full colour, while the one at x = 50 still shows
    // the darkened after picture.
    hover(slider, QPointF(100, 150));
    slider->repaint();
    // The move and the repaint together cost exactly one new drawing.
    EXPECT_EQ(slider->picture().drawCount(), draws + 1);
    const QImage moved = slider->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(moved.pixel(180, 40), QColor(40, 90, 200))) << "the before picture right of the divider";
    EXPECT_TRUE(near(moved.pixel(50, 40), QColor(207, 126, 36)));
    delete preview;
}

// A picture arriving for a comparison in sight is drawn in on the pool: the
// frames copy the kept comparison meanwhile, and the one drawn on the pool
// shows what a comparison drawn at once with both pictures shows.
TEST_F(PreviewTest, AnArrivingPictureIsDrawnInOnThePool)
{
    const std::shared_ptr<QPromise<void>> afterHeld = holdAfterPicture();
    const AddonModel model = comparedAddon();
    auto* preview = showWithoutAfter(model);
    AddonBeforeAfterSlider* slider = preview->slider();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->picture().isHeld());
    const QImage waiting = slider->grab().toImage();
    // Taken after the grab above, so a drawing made for that grab is not counted as the one from
    // the pool.
    const int draws = slider->picture().drawCount();

    // The pool kept busy until the frames were looked at.
    Busy busy(drawAheadPool());
    // Let go only once the pool is blocked. The other way round, the new comparison could be drawn
    // before the test has looked at the frames in between.
    afterHeld->finish();
    ASSERT_TRUE(settle([&] { return preview->isSettled(); }));
    slider->repaint();
    EXPECT_TRUE(slider->picture().isPreparing()) << "drawn on the pool";
    EXPECT_EQ(slider->grab().toImage(), waiting) << "the frames copy the kept comparison meanwhile";
    busy.release();
    ASSERT_TRUE(settle([&] { return !slider->picture().isPreparing(); }));
    // One drawing for the arrived picture; the frames painted while the pool was held added none.
    EXPECT_EQ(slider->picture().drawCount(), draws + 1);
    const QImage drawnIn = slider->grab().toImage();
    EXPECT_NE(drawnIn, waiting);

    // The promise is finished by now, so the loader holds nothing back and this second preview
    // gets both pictures while it is being set up. Its image is the yardstick for the one drawn in
    // on the pool.
    auto* atOnce = new AddonBeforeAfterPreview(model, {}, 20);
    show(atOnce, QSize(258, 344));
    ASSERT_TRUE(settle([&] { return atOnce->isSettled(); }));
    EXPECT_EQ(atOnce->slider()->grab().toImage(), drawnIn);
    delete atOnce;
    delete preview;
}

// Comparisons are drawn ahead on a pool of their own: an import's decodes
// holding every background thread do not keep a card coming into sight
// waiting for its picture.
TEST_F(PreviewTest, ComparisonsAreDrawnWhileTheBackgroundPoolIsBusy)
{
    // The test rests on this: with a single pool the blocked threads would hold up the drawing as
    // well.
    ASSERT_NE(drawAheadPool(), backgroundPool());
    const std::shared_ptr<QPromise<void>> afterHeld = holdAfterPicture();
    auto* preview = showWithoutAfter(comparedAddon());
    AddonBeforeAfterSlider* slider = preview->slider();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->picture().isHeld());
    const int draws = slider->picture().drawCount();

    // The after picture waits for its promise and needs no background thread, so the preview can
    // still settle while they are all held.
    Busy busy(backgroundPool());
    afterHeld->finish();
    ASSERT_TRUE(settle([&] { return preview->isSettled(); }));
    slider->repaint();
    // Has to come true before busy.release(); after the release it would prove nothing about the
    // pools.
    ASSERT_TRUE(settle([&] { return !slider->picture().isPreparing(); }));
    EXPECT_EQ(slider->picture().drawCount(), draws + 1) << "drawn in while every background thread is held";
    busy.release();
    delete preview;
}

// Checks a side on its own, without a card. Candidates are tried in order, the first one that
// loads is shown, and the placeholder is what remains when none does.
TEST_F(PreviewTest, MissingPicturesFallThroughTheirCandidatesToThePlaceholder)
{
    // The .jpg of this add-on is never written, so a list naming the .jpg and then the .png has to
    // go on to its second entry. The address ending in fails.png matches nothing in the fixture's
    // loader and yields a null image, which sends the side to its fallbacks.
    writeAsset(QStringLiteral("assets/images/addons/k/after.png"), Qt::darkGreen);
    const QString placeholder = QString::fromLatin1(AddonBeforeAfterPreview::kDefaultPlaceholder);
    struct Case {
        const char* name;
        AddonPreviewSource source;
        QString shown;
    };
    const Case cases[] = {
        {"no candidates", AddonPreviewAssetCandidates{{}}, placeholder},
        {"all candidates missing",
         AddonPreviewAssetCandidates{{QStringLiteral("assets/images/addons/k/before.jpg"),
                                      QStringLiteral("assets/images/addons/k/before.png")}},
         placeholder},
        {"the second candidate exists",
         AddonPreviewAssetCandidates{
             {QStringLiteral("assets/images/addons/k/after.jpg"), QStringLiteral("assets/images/addons/k/after.png")}},
         QStringLiteral("assets/images/addons/k/after.png")},
        {"a failing picture without fallbacks",
         AddonPreviewNetwork{QStringLiteral("https://cdn.example.com/fails.png"), {}}, placeholder},
        {"a failing picture with fallbacks",
         AddonPreviewNetwork{
             QStringLiteral("https://cdn.example.com/fails.png"),
             {QStringLiteral("assets/images/addons/k/after.jpg"), QStringLiteral("assets/images/addons/k/after.png")}},
         QStringLiteral("assets/images/addons/k/after.png")},
        {"a missing placeholder shows nothing", AddonPreviewNone{}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty expected source marks the case where even the placeholder is missing; that side
        // gets the path of a file no test writes.
        const bool missingPlaceholder = c.shown.isEmpty();
        AddonPreviewSide side(c.source, missingPlaceholder ? QStringLiteral("assets/images/none.png") : placeholder);
        // No card drives this side, so the test starts the loading itself.
        side.start();
        ASSERT_TRUE(settle([&] { return side.isFinished(); }));
        EXPECT_EQ(side.shownSource(), c.shown);
        EXPECT_EQ(side.image().isNull(), missingPlaceholder);
    }
    // A blank placeholder given to the card means the default one.
    AddonBeforeAfterPreview* preview =
        makePreview(addon(QStringLiteral("z"), std::nullopt, std::nullopt), QStringLiteral("   "));
    EXPECT_EQ(preview->effectivePlaceholder(), placeholder);
}

TEST_F(PreviewTest, AnUnboundedAreaIsLaidOut258By344)
{
    const qreal inf = std::numeric_limits<qreal>::infinity();
    // Width and height are replaced independently: an infinite, zero or negative one takes the
    // default and a usable one stays. A width of 0 with a height of 120 gives 258 by 120.
    EXPECT_EQ(AddonBeforeAfterSlider::layoutSize(QSizeF(inf, inf)), QSizeF(258, 344));
    EXPECT_EQ(AddonBeforeAfterSlider::layoutSize(QSizeF(0, 120)), QSizeF(258, 120));
    EXPECT_EQ(AddonBeforeAfterSlider::layoutSize(QSizeF(300, -1)), QSizeF(300, 344));
}

// Hover moves of at most 0.002 of the width leave the divider alone.
TEST_F(PreviewTest, TheDividerFollowsTheMouseOnlyForMovesAboveTwoThousandths)
{
    AddonBeforeAfterSlider* slider = makeSlider(1000);
    // Entering sets the divider straight to the pointer, from 1.0 to 500 / 1000 = 0.5. The steps
    // below start from there.
    QEnterEvent enter(QPointF(500, 100), QPointF(500, 100), slider->mapToGlobal(QPointF(500, 100)));
    QCoreApplication::sendEvent(slider, &enter);
    ASSERT_DOUBLE_EQ(slider->value(), 0.5);
    struct Step {
        qreal x;
        qreal expected;
    };
    // Each step builds on the one before, and the distance is measured from the divider, not from
    // the last pointer position. From 0.5, x = 502 is 0.002 away and ignored while 502.5 is taken;
    // from 0.5025, x = 500.5 is again 0.002 away and ignored while 500.4 is taken. Positions
    // outside the widget are held at 0 and 1.
    const Step steps[] = {{502, 0.5}, {498, 0.5}, {502.5, 0.5025}, {500.5, 0.5025}, {500.4, 0.5004},
                          {-40, 0.0}, {1.9, 0.0}, {2.1, 0.0021},   {1300, 1.0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.x);
        const int before = slider->rebuildCount();
        const qreal old = slider->value();
        hover(slider, QPointF(step.x, 100));
        EXPECT_NEAR(slider->value(), step.expected, 1e-9);
        // Moves that are ignored, or that end at the same value, must not cause a rebuild.
        EXPECT_EQ(slider->rebuildCount(), before + (old == slider->value() ? 0 : 1));
    }
    QEvent leave(QEvent::Leave);
    // The last step left the divider at 1.0, so it is moved away first; otherwise the check after
    // the leave event would hold without it doing anything.
    hover(slider, QPointF(300, 100));
    QCoreApplication::sendEvent(slider, &leave);
    EXPECT_EQ(slider->value(), 1.0) << "leaving shows the after picture alone";
}

// One wheel step moves the divider by delta x 0.0022.
TEST_F(PreviewTest, TheWheelMovesTheDividerByItsDeltaTimesTwentyTwoTenThousandths)
{
    AddonBeforeAfterSlider* slider = makeSlider(400);
    struct Case {
        QPointF delta;
        qreal expected;
    };
    // The axis with the larger amount counts, and a tie goes to the horizontal one: (30, -40) uses
    // -40 and gives 0.5 - 0.088 = 0.412, while (40, -40) uses 40 and gives 0.588. Results beyond 0
    // or 1 are held there, as with 1000, which would give 2.7.
    const Case cases[] = {{{0, -100}, 0.28}, {{30, -40}, 0.412}, {{40, -40}, 0.588}, {{0, 0}, 0.5},
                          {{-5, 0}, 0.489},  {{0, 1000}, 1.0},   {{0, -1000}, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(c.delta.x()).arg(c.delta.y()).toStdString());
        slider->setValueFromView(0.5);
        slider->applyScroll(c.delta);
        EXPECT_NEAR(slider->value(), c.expected, 1e-9);
    }
    // A real notch downwards: three lines of 20 px, to the right.
    slider->setValueFromView(0.5);
    // The sign turns on the way: Qt reports a notch downwards as -120, which becomes a scroll of
    // +60 px, so the divider goes from 0.5 to 0.632.
    QWheelEvent wheel(QPointF(200, 100), slider->mapToGlobal(QPointF(200, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(slider, &wheel);
    EXPECT_NEAR(slider->value(), 0.5 + 60 * 0.0022, 1e-9);
    EXPECT_FALSE(wheel.isAccepted()) << "the catalogue beneath still scrolls";
}

TEST_F(PreviewTest, ATouchHeldFor300MsStartsDraggingWithAHapticClick)
{
    AddonBeforeAfterSlider* slider = makeSlider(1000);
    QSignalSpy clicks(slider, &AddonBeforeAfterSlider::selectionClick);
    QPointingDevice* touch = QTest::createTouchDevice();
    // The 7 is the id of the touch point; the slider remembers it as its tracked pointer, and the
    // move and release below use the same id.
    QTest::touchEvent(slider, touch).press(7, QPoint(600, 150), slider);
    spin();
    EXPECT_TRUE(slider->isPressed());
    EXPECT_TRUE(slider->isLongPressPending());
    EXPECT_EQ(slider->trackedPointer(), 7);
    hover(slider, QPointF(100, 150));
    EXPECT_EQ(slider->value(), 1.0) << "no hover while a finger is down";

    // The long press runs on the test's clock, so no real time has to pass. After 299 ms it is
    // still pending and the next millisecond completes the 300.
    clock.advance(299);
    EXPECT_FALSE(slider->isDragActive());
    clock.advance(1);
    EXPECT_TRUE(slider->isDragActive());
    EXPECT_EQ(clicks.size(), 1);
    // This also goes down by 30 px, more than the 28 that would cancel a waiting press. The drag
    // is active by now, so the divider follows the finger's x, 250 of 1000.
    QTest::touchEvent(slider, touch).move(7, QPoint(250, 180), slider);
    spin();
    EXPECT_NEAR(slider->value(), 0.25, 1e-9);
    QTest::touchEvent(slider, touch).release(7, QPoint(250, 180), slider);
    spin();
    EXPECT_FALSE(slider->isDragActive());
    EXPECT_FALSE(slider->isPressed());
    EXPECT_FALSE(slider->trackedPointer().has_value());
}

// A finger that moves more than 28 px vertically first belongs to the list.
TEST_F(PreviewTest, AVerticalMoveBeyond28PxBeforeThePressFiresCancelsIt)
{
    // The limit itself still drags, one pixel more does not, and an upward move counts the same as
    // a downward one.
    struct Case {
        int dy;
        bool drags;
    };
    for (const Case c : {Case{28, true}, Case{29, false}, Case{-29, false}}) {
        SCOPED_TRACE(c.dy);
        AddonBeforeAfterSlider* slider = makeSlider(1000);
        QPointingDevice* touch = QTest::createTouchDevice();
        QTest::touchEvent(slider, touch).press(1, QPoint(400, 140), slider);
        QTest::touchEvent(slider, touch).move(1, QPoint(400, 140 + c.dy), slider);
        spin();
        // The move itself cancels the press, before the clock has advanced at all.
        EXPECT_EQ(slider->isLongPressPending(), c.drags);
        clock.advance(300);
        EXPECT_EQ(slider->isDragActive(), c.drags);
        EXPECT_TRUE(slider->isPressed()) << "still tracked until lifted";
        if (!c.drags) {
            hover(slider, QPointF(100, 150));
            EXPECT_EQ(slider->value(), 1.0) << "hover stays off until the finger is lifted";
        }
        QTest::touchEvent(slider, touch).release(1, QPoint(400, 140 + c.dy), slider);
        spin();
        // Lifting the finger gives the divider back to the mouse in all three cases: x = 100 of
        // 1000 is 0.1.
        hover(slider, QPointF(100, 150));
        EXPECT_NEAR(slider->value(), 0.1, 1e-9);
        delete slider;
    }
}

TEST_F(PreviewTest, AMousePressStartsNoLongPress)
{
    AddonBeforeAfterSlider* slider = makeSlider(1000);
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_FALSE(slider->isLongPressPending());
    EXPECT_FALSE(slider->isPressed());
    // Well past the 300 ms of a long press, so one that had been started by the mouse would have
    // fired.
    clock.advance(400);
    EXPECT_FALSE(slider->isDragActive());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(200, 100));
    // A pen press with another button than the primary one starts nothing either.
    slider->pointerPressed(3, QPointF(10, 10), true, Qt::RightButton);
    EXPECT_FALSE(slider->isLongPressPending());
    // The primary button held together with another one is refused as well, so testing whether the
    // left button is among those pressed would not be enough.
    slider->pointerPressed(3, QPointF(10, 10), true, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(slider->isLongPressPending());
}

} // namespace

} // namespace zarvi::test
