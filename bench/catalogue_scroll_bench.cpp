// Scrolling the catalogue grid of 26 and of 260 cards from top to bottom
// once the cards' preview pictures were decoded on the thread pool, one
// painted frame per scroll step, against a window of the same size showing
// an empty page scrolled step by step (the idle event loop's frame), the two
// measured in turn in every round. The ratio of the frame times is what to
// watch: it stays small only while the cards coming into sight are drawn
// ahead and a frame copies the kept pictures. One more row shows the floor
// under the 260 cards: a page that copies one kept picture of a card's size
// at each card's place, against the same empty page.
#include "bench/bench_callgrind.h"
#include "bench/bench_pair.h"
#include "bindings/general_bindings.h"
#include "common/widgets/upload/addon_before_after_preview.h"
#include "core/image_memory_cache.h"
#include "core/service_container.h"
#include "features/catalogue/addon_card.h"
#include "features/catalogue/addon_controller.h"
#include "features/catalogue/addons_grid.h"
#include "utils/helpers/background_task.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <algorithm>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;
constexpr int kStepPx = 120; // one wheel notch of two lines and a bit

QByteArray g_picture; // a 768 x 1024 PNG, decoded for every preview address

QByteArray makePicture()
{
    QImage image(768, 1024, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 768, 1024);
    gradient.setColorAt(0, QColor(200, 60, 40));
    gradient.setColorAt(1, QColor(30, 60, 160));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The previews' pictures: decoded on the thread pool at most `maxHeight`
// high, as the image cache's are.
QCoro::Task<QImage> decodePicture(QString, int maxHeight)
{
    auto decoding = zarvi::inBackground([maxHeight] {
        QBuffer buffer;
        buffer.setData(g_picture);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize full = reader.size();
        if (full.height() > maxHeight)
            reader.setScaledSize(full.scaled(QSize(1 << 20, maxHeight), Qt::KeepAspectRatio));
        return reader.read();
    });
    QImage image = co_await decoding;
    co_return image;
}

QList<zarvi::AddonModelPtr> catalogue(int count)
{
    QList<zarvi::AddonModelPtr> list;
    for (int i = 0; i < count; ++i) {
        auto addon = std::make_shared<zarvi::AddonModel>();
        addon->id = QStringLiteral("addon-%1").arg(i);
        addon->key = QStringLiteral("addon-%1").arg(i);
        addon->name = QStringLiteral("Add-on %1").arg(i);
        addon->description = QStringLiteral("A description of add-on %1 that takes two lines on its card.").arg(i);
        addon->beforePreviewUrl = QStringLiteral("https://cdn.test/%1/before.png").arg(i);
        addon->afterPreviewUrl = QStringLiteral("https://cdn.test/%1/after.png").arg(i);
        addon->isPopularAddon = i % 4 == 0;
        list.append(addon);
    }
    return list;
}

// Scrolls `scroll` from top to bottom, painting one frame per step; the
// seconds per frame.
double scrollThrough(QWidget& window, QScrollArea& scroll, const char* side)
{
    QScrollBar* bar = scroll.verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    int frames = 0;
    ZARVI_BENCH_SECTION_START(side);
    QElapsedTimer timer;
    timer.start();
    for (int value = 0;; value += kStepPx) {
        bar->setValue(value);
        QApplication::processEvents(); // decoded pictures arrive here
        window.repaint();
        ++frames;
        if (value >= bar->maximum())
            break;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / frames;
    ZARVI_BENCH_SECTION_END(side);
    return seconds;
}

struct Window {
    QWidget window;
    QVBoxLayout* layout;
    Window()
    {
        window.resize(kWidth, kHeight);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
};

// The idle event loop's frame: an empty page as tall as four windows.
struct IdlePage {
    Window w;
    QScrollArea* scroll = new QScrollArea;
    IdlePage()
    {
        auto* page = new QWidget;
        page->setMinimumHeight(kHeight * 4);
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        w.layout->addWidget(scroll);
        QApplication::processEvents();
    }
    double frameSeconds() { return scrollThrough(w.window, *scroll, "baseline"); }
};

// One scroll of a freshly built grid of `list`, every picture decoded again;
// the building and the tearing down are outside the time.
double catalogueFrameSeconds(const QList<zarvi::AddonModelPtr>& list, int* frames)
{
    auto* controller = zarvi::ServiceContainer::instance().findOrNull<zarvi::AddonController>();
    zarvi::ImageMemoryCache::instance().clear();
    controller->allAddons = list;
    controller->addons.assign(list);
    auto w = std::make_unique<Window>();
    auto* grid = new zarvi::AddonsGrid(controller, false);
    w->layout->addWidget(grid);
    QApplication::processEvents();
    // Every preview's pictures decoded first, untimed, and the first
    // screen's cards drawn: the timed frames show the finished cards (a
    // scroll that outruns the decodes paints placeholders while the decodes
    // compete with the frame for the cores). The timed scroll still draws
    // every card coming into sight, from the pictures its preview holds.
    const auto settled = [grid] {
        const QList<zarvi::AddonCard*> cards = grid->findChildren<zarvi::AddonCard*>();
        return std::all_of(cards.cbegin(), cards.cend(),
                           [](const zarvi::AddonCard* card) { return card->preview()->isSettled(); });
    };
    while (!settled()) {
        zarvi::backgroundPool()->waitForDone();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    w->window.repaint();
    zarvi::backgroundPool()->waitForDone();
    zarvi::drawAheadPool()->waitForDone();
    QApplication::processEvents();
    const double seconds = scrollThrough(w->window, *grid->scrollArea(), "ours");
    *frames = grid->scrollArea()->verticalScrollBar()->maximum() / kStepPx + 1;
    w.reset();
    controller->addons.clear();
    QApplication::processEvents();
    return seconds;
}

// The least a card could cost a frame: a page with the grid's size and a
// widget at each card's place that copies one kept picture of its size.
class KeptPictureCard : public QWidget {
public:
    KeptPictureCard(const QSize& size, QWidget* parent) : QWidget(parent)
    {
        resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 16, 16);
        painter.fillPath(path, QColor(120, 60, 90));
        painter.end();
        m_picture = QPixmap::fromImage(image);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, m_picture); }

private:
    QPixmap m_picture;
};

struct KeptPicturePage {
    Window w;
    QScrollArea* scroll = new QScrollArea;
    KeptPicturePage(const QList<QRect>& cards, const QSize& pageSize)
    {
        auto* page = new QWidget;
        page->setFixedSize(pageSize);
        for (const QRect& card : cards)
            (new KeptPictureCard(card.size(), page))->move(card.topLeft());
        scroll->setWidget(page);
        w.layout->addWidget(scroll);
        QApplication::processEvents();
    }
    double frameSeconds() { return scrollThrough(w.window, *scroll, "floor"); }
};

void BM_ScrollKeptPictures(benchmark::State& state)
{
    const QList<zarvi::AddonModelPtr> list = catalogue(int(state.range(0)));
    QList<QRect> cards;
    QSize pageSize;
    {
        auto* controller = zarvi::ServiceContainer::instance().findOrNull<zarvi::AddonController>();
        controller->allAddons = list;
        controller->addons.assign(list);
        Window w;
        auto* grid = new zarvi::AddonsGrid(controller, false);
        w.layout->addWidget(grid);
        QApplication::processEvents();
        QWidget* page = grid->scrollArea()->widget();
        pageSize = page->size();
        for (zarvi::AddonCard* card : grid->findChildren<zarvi::AddonCard*>())
            cards.append(QRect(card->mapTo(page, QPoint(0, 0)), card->size()));
    }
    // The grid's preview loads and draws end before the first frame.
    zarvi::backgroundPool()->waitForDone();
    zarvi::drawAheadPool()->waitForDone();
    QApplication::processEvents();
    zarvi::ServiceContainer::instance().findOrNull<zarvi::AddonController>()->addons.clear();
    QApplication::processEvents();
    IdlePage idle;
    KeptPicturePage kept(cards, pageSize);
    const auto result = zarvi::bench::runPair(
        state, [&] { return idle.frameSeconds(); }, [&] { return kept.frameSeconds(); });
    const std::string name = "catalogue_floor_" + std::to_string(state.range(0));
    zarvi::bench::reportRatio(state, name.c_str(), result, 0);
}

void BM_ScrollCatalogue(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<zarvi::AddonModelPtr> list = catalogue(count);
    IdlePage idle;
    int frames = 0;
    const auto result = zarvi::bench::runPair(
        state, [&] { return idle.frameSeconds(); }, [&] { return catalogueFrameSeconds(list, &frames); });
    state.counters["frames"] = frames;
    const std::string name = "catalogue_scroll_" + std::to_string(count);
    zarvi::bench::reportRatio(state, name.c_str(), result, 1.5);
}

} // namespace

BENCHMARK(BM_ScrollKeptPictures)->Arg(260)->UseManualTime()->Iterations(zarvi::bench::rounds(9))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollCatalogue)->Arg(26)->Arg(260)->UseManualTime()->Iterations(zarvi::bench::rounds(9))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zarvi::ZAppTheme::apply(app);
    g_picture = makePicture();
    zarvi::AddonPreviewNetworkImages::setLoader(decodePicture);
    // Offline: the holder's own first load stops before any request.
    static zarvi::Observable<bool> offline{false};
    zarvi::AddonController::Options options;
    options.connectedFlag = &offline;
    zarvi::ServiceContainer& container = zarvi::ServiceContainer::instance();
    // The holder reads its notices from the run's key-value store, found in
    // the container where the program's bindings register it.
    zarvi::GeneralBindings::registerLocalStores(container);
    container.put(new zarvi::AddonController(container, options), true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zarvi::ServiceContainer::instance().clear();
    zarvi::AddonPreviewNetworkImages::setLoader({});
    return 0;
}
