/*
 * Loads the pictures of an add-on card and paints them, either as one picture or as a before/after
 * comparison with a movable divider. Network pictures pass through a table of loads under way and
 * a waiting line with a limited number of turns, both shared by every preview; asset pictures are
 * tried one after another. Each side holds its current picture and emits changed(), upon which the
 * owning widget asks for a repaint or a drawing ahead. Painting copies the whole state into a Look
 * whose key tells whether the kept picture still fits, so the drawing itself touches no widget and
 * can run on a pool thread. Sides get their pixel height and their listeners before they are
 * started, and a later paint raises that height when the card turns out taller.
 */
#include "common/widgets/upload/addon_before_after_preview.h"

#include "common/widgets/upload/upload_images.h"
#include "core/clock.h"
#include "core/image_memory_cache.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/helpers/background_task.h"
#include "utils/theme/z_app_theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>
#if QT_CONFIG(tabletevent)
#include <QTabletEvent>
#endif
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <deque>
#include <limits>

namespace zarvi {

namespace {

// One loader for the whole process; while it is empty, load() takes the application's caches
// instead.
AddonPreviewNetworkImages::Loader& customLoader()
{
    static AddonPreviewNetworkImages::Loader loader;
    return loader;
}

// The height is part of the key, so the same address at 344 and at 516 makes two entries and a
// small copy is never handed out for a larger request.
QString memoryKey(const QString& url, int maxHeight)
{
    return QStringLiteral("addon-preview:%1@%2").arg(url).arg(maxHeight);
}

// At most `maxHeight` high; thread-safe.
QImage decodeBytes(const QByteArray& bytes, int maxHeight)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // The width bound is only there to be out of reach, so the height decides: 4000 x 3000 with
    // maxHeight 1000 becomes 1333 x 1000. Smaller pictures are not enlarged, and one whose size
    // the reader cannot tell beforehand is decoded in full.
    if (full.isValid() && maxHeight > 0 && full.height() > maxHeight)
        reader.setScaledSize(full.scaled(QSize(std::numeric_limits<int>::max() / 4, maxHeight), Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // QPainter draws this format fastest, and converting here keeps that work out of the paint.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Through the application's image cache: the file is downloaded once and
// kept there; the decoded picture, at most `maxHeight` high, is kept in the
// image memory cache.
QCoro::Task<QImage> cachedImage(QString url, int maxHeight)
{
    const QString key = memoryKey(url, maxHeight);
    if (std::optional<QImage> cached = ImageMemoryCache::instance().find(key))
        co_return *cached;
    const std::optional<QString> file = co_await ZarviCacheManager::instance().getSingleFile(url);
    if (!file)
        co_return QImage();
    const QString path = *file;
    // The path and height are captured by value, as the work runs apart from this coroutine's
    // thread. A file that cannot be opened gives a null image, the same as one that cannot be
    // decoded.
    auto pending = inBackground([path, maxHeight] {
        QFile input(path);
        if (!input.open(QIODevice::ReadOnly))
            return QImage();
        return decodeBytes(input.readAll(), maxHeight);
    });
    QImage image = co_await pending;
    // A failure is not kept, so the next request tries again.
    if (!image.isNull())
        ImageMemoryCache::instance().insert(key, image);
    co_return image;
}

// The line the loads wait in (UI thread only). A load waits for its turn
// when parallelLoads() run already; an ending load hands its turn to the
// first shown load waiting (in the order they came), else to the first
// preload, on the next turn of the event loop (a load that ends at once
// never resumes the next one inside itself).
class LoadLine {
public:
    struct Place {
        QString key;
        bool preload = false;
        std::coroutine_handle<> waiting;
    };
    // What a load awaits to get its turn. With a turn free it takes it and runs on without
    // suspending; otherwise its handle is queued and finished() resumes it later. Each turn gained
    // must be given back by one call of finished(), or the line stays one turn shorter for good.
    class Turn {
    public:
        Turn(LoadLine& line, QString key, bool preload) : m_line(line), m_key(std::move(key)), m_preload(preload) {}
        bool await_ready()
        {
            if (m_line.m_running >= AddonPreviewNetworkImages::parallelLoads())
                return false;
            // Counted here only for a load that did not wait; for a waiting one finished() does
            // the counting.
            ++m_line.m_running;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiting) { m_line.m_waiting.push_back({m_key, m_preload, waiting}); }
        void await_resume() {}

    private:
        LoadLine& m_line;
        QString m_key;
        bool m_preload;
    };

    Turn turn(QString key, bool preload) { return Turn(*this, std::move(key), preload); }
    // A shown preview asks for a picture whose preload waits: it moves up.
    void promote(const QString& key)
    {
        // The place keeps its position in the queue, so a promoted preload goes ahead of shown
        // loads that came after it.
        for (Place& place : m_waiting)
            if (place.key == key)
                place.preload = false;
    }
    void finished()
    {
        --m_running;
        if (m_waiting.empty())
            return;
        // With preload A, shown B and shown C waiting in that order, the turns go to B, C and then
        // A.
        auto next = std::find_if(m_waiting.begin(), m_waiting.end(), [](const Place& p) { return !p.preload; });
        if (next == m_waiting.end())
            next = m_waiting.begin();
        // Copied out first, because erase() invalidates the iterator.
        const std::coroutine_handle<> waiting = next->waiting;
        m_waiting.erase(next);
        // The turn is taken again before the resume is even posted. A load arriving in between
        // therefore still finds the line full and cannot slip in, which would push the count over
        // the limit.
        ++m_running;
        QTimer::singleShot(0, QCoreApplication::instance(), [waiting] { waiting.resume(); });
    }
    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }

private:
    int m_running = 0;
    std::deque<Place> m_waiting;
};

// One line for all previews, so the limit holds across the whole application and not per card.
LoadLine& loadLine()
{
    static LoadLine line;
    return line;
}

} // namespace

// ---- AddonPreviewNetworkImages ---------------------------------------------

int AddonPreviewNetworkImages::parallelLoads()
{
    // 8 threads give 4 loads; 2 threads would give 1, which is raised to 2.
    return std::max(2, QThread::idealThreadCount() / 2);
}

int AddonPreviewNetworkImages::loadsRunning()
{
    return loadLine().running();
}

int AddonPreviewNetworkImages::loadsWaiting()
{
    return loadLine().waiting();
}

// Gives the picture in one of three ways: by waiting for the same load already under way, from the
// memory cache, or by a load of its own after a turn in the line. A failure inside the load is
// thrown to the caller that started it, while callers sharing it get a null image.
QCoro::Task<QImage> AddonPreviewNetworkImages::load(QString url, int maxHeight, Use use)
{
    // One load per picture and height at a time: the grid's preload and the
    // card asking together share its download and decode.
    static QHash<QString, QFuture<QImage>> underWay;
    // Names the load both in the table and in the line, so promote() finds the waiting place by
    // it.
    const QString key = QStringLiteral("%1@%2").arg(url).arg(maxHeight);
    if (auto it = underWay.constFind(key); it != underWay.cend()) {
        if (use == Use::shown)
            loadLine().promote(key);
        // A copy of the future, since the entry is removed from the table when the load ends,
        // which happens while this caller is suspended.
        const QFuture<QImage> future = it.value();
        BackgroundAwaiter<void> shared{QFuture<void>(future)};
        co_await shared;
        // (A load given up without a picture leaves none.)
        co_return future.resultCount() > 0 ? future.result() : QImage();
    }
    // With a custom loader set the memory cache is not asked, so the loader sees each request that
    // does not join a load under way.
    const Loader& custom = customLoader();
    // A picture decoded already shows without waiting in line.
    if (!custom)
        if (std::optional<QImage> cached = ImageMemoryCache::instance().find(memoryKey(url, maxHeight)))
            co_return *cached;
    QPromise<QImage> promise;
    promise.start();
    // Entered before the wait for a turn, so that a second request coming while this one still
    // queues joins it instead of queueing too.
    underWay.insert(key, promise.future());
    auto turn = loadLine().turn(key, use == Use::preload);
    co_await turn;
    QImage image;
    try {
        // Read anew after the wait, so a loader set in the meantime is the one used.
        if (const Loader& loader = customLoader())
            image = co_await loader(url, maxHeight);
        else
            image = co_await cachedImage(url, maxHeight);
    } catch (...) {
        // The turn and the table entry must be given up on failure too; a leftover entry would
        // make later requests for this picture join a dead load.
        loadLine().finished();
        underWay.remove(key);
        promise.addResult(QImage());
        promise.finish();
        throw;
    }
    loadLine().finished();
    // Removed before the promise finishes, so whoever wakes on it and asks again starts afresh or
    // finds the cached picture, and does not join a load that has ended.
    underWay.remove(key);
    promise.addResult(image);
    promise.finish();
    co_return image;
}

void AddonPreviewNetworkImages::setLoader(Loader loader)
{
    customLoader() = std::move(loader);
}

int AddonPreviewNetworkImages::heightFor(qreal height, qreal ratio)
{
    // 344 at ratio 1.5 gives 516, and 344 at ratio 3 gives 1032, cut to 1024. The lower bound of 1
    // matters as well: decodeBytes() takes 0 as no limit and would decode a picture in full for a
    // widget without height.
    return std::clamp(int(std::ceil(height * ratio)), 1, kMaxHeight);
}

// ---- ChainedAssetImage -----------------------------------------------------

ChainedAssetImage::ChainedAssetImage(QStringList candidates, QString placeholder, QObject* parent)
    : QObject(parent), m_candidates(std::move(candidates)), m_placeholder(std::move(placeholder))
{
}

// Runs the chain once; later calls do nothing. The dropped task does not stop run(), which goes on
// by itself and reports through changed().
void ChainedAssetImage::start()
{
    if (m_started)
        return;
    m_started = true;
    run(); // not awaited
}

QCoro::Task<> ChainedAssetImage::run()
{
    QPointer<ChainedAssetImage> self(this);
    // The candidates in order; the placeholder ends the chain.
    QStringList chain = m_candidates;
    // Treated like any other candidate, so an empty list goes straight to the placeholder. If even
    // that does not decode, the chain still finishes, with a null image and an empty path.
    chain.append(m_placeholder);
    for (const QString& path : std::as_const(chain)) {
        QImage image = co_await UploadImages::decodeAsset(path, QSize());
        // The object may be deleted while a decode is awaited, and then no member may be touched
        // any more.
        if (!self)
            co_return;
        if (!image.isNull()) {
            m_image = image;
            m_shownPath = path;
            break;
        }
    }
    m_finished = true;
    emit changed();
}

// ---- AddonPreviewSide ------------------------------------------------------

AddonPreviewSide::AddonPreviewSide(AddonPreviewSource source, QString placeholder, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_placeholder(std::move(placeholder))
{
}

// Starts the one loading path that fits the source. A side without a source runs a chain with no
// candidates, which shows the placeholder.
void AddonPreviewSide::start()
{
    if (std::holds_alternative<AddonPreviewNone>(m_source))
        chain({});
    else if (const auto* assets = std::get_if<AddonPreviewAssetCandidates>(&m_source))
        chain(assets->assetPaths);
    else if (const auto* network = std::get_if<AddonPreviewNetwork>(&m_source))
        loadNetwork(network->url, network->fallbackAssetPaths); // not awaited
}

// Replaces the running chain, if there is one, by a new one and takes over its result. Also the
// way out for a network picture that failed.
void AddonPreviewSide::chain(QStringList candidates)
{
    // Deleted later and not at once, as the old chain may still be inside its own code; until then
    // its signals are dropped by the comparison with m_chain below.
    if (m_chain)
        m_chain->deleteLater();
    m_chain = new ChainedAssetImage(std::move(candidates), m_placeholder, this);
    connect(m_chain, &ChainedAssetImage::changed, this, [this, chain = m_chain] {
        if (chain != m_chain)
            return;
        // The previous picture stays when the chain found nothing at all.
        if (!chain->image().isNull()) {
            m_image = chain->image();
            m_shown = chain->shownPath();
        }
        m_finished = chain->isFinished();
        emit changed();
    });
    m_chain->start();
}

// The height only ever grows here: asked for 516 after a load at 344, the side loads again at 516,
// while a later request for 400 changes nothing.
void AddonPreviewSide::fitPixelHeight(int height)
{
    const auto* network = std::get_if<AddonPreviewNetwork>(&m_source);
    if (!network || height <= m_pixelHeight)
        return;
    m_pixelHeight = height;
    // A load under way looks at the height again when it ends; a fallback
    // shown stays.
    if (!m_loading && m_finished && m_shown == network->url)
        loadNetwork(network->url, network->fallbackAssetPaths); // not awaited
}

// Loads at the height known now and looks afterwards whether a larger one was asked for meanwhile.
// The side counts as finished only once a picture at the last height asked for, or a fallback, is
// settled.
QCoro::Task<> AddonPreviewSide::loadNetwork(QString url, QStringList fallbacks)
{
    QPointer<AddonPreviewSide> self(this);
    QImage image;
    // Kept aside, since fitPixelHeight() may raise the member during the wait.
    const int height = m_pixelHeight;
    m_loading = true;
    try {
        image = co_await AddonPreviewNetworkImages::load(url, height);
    } catch (const std::exception&) {
        image = QImage();
    }
    if (!self)
        co_return;
    m_loading = false;
    // Started at 344 and raised to 516 meanwhile, the 344 copy is shown at once and a second load
    // fetches the larger one. A failed load is not repeated at the new height.
    const bool again = m_pixelHeight > height;
    if (!image.isNull() && again) {
        m_image = image;
        m_shown = url;
        emit changed();
        loadNetwork(url, fallbacks); // not awaited
        co_return;
    }
    if (!image.isNull() || m_shown == url) {
        // (A larger copy that failed leaves the smaller one shown.)
        if (!image.isNull())
            m_image = image;
        m_shown = url;
        m_finished = true;
        emit changed();
        co_return;
    }
    // A failed picture: the fallbacks in order, else the placeholder.
    chain(fallbacks);
}

// ---- AddonBeforeAfterSlider ------------------------------------------------

AddonBeforeAfterSlider::AddonBeforeAfterSlider(AddonPreviewSide* before, AddonPreviewSide* after, qreal radius,
                                               QWidget* parent)
    : QWidget(parent), m_before(before), m_after(after), m_radius(radius)
{
    // Without tracking, moves would come only with a button down, and the divider could not follow
    // a hovering mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::SizeHorCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (AddonPreviewSide* side : {before, after}) {
        connect(side, &AddonPreviewSide::changed, this, [this] {
            // A comparison drawn ahead out of sight is drawn again ahead
            // with the new picture; one in sight too (see paintEvent).
            if (m_picture.isHeld() && isVisible() && visibleRegion().isEmpty())
                prepare();
            update();
        });
    }
}

QSizeF AddonBeforeAfterSlider::layoutSize(const QSizeF& available)
{
    const auto usable = [](qreal v) { return std::isfinite(v) && v > 0; };
    return QSizeF(usable(available.width()) ? available.width() : kDefaultWidth,
                  usable(available.height()) ? available.height() : kDefaultHeight);
}

QSize AddonBeforeAfterSlider::sizeHint() const
{
    return QSize(int(kDefaultWidth), int(kDefaultHeight));
}

bool AddonBeforeAfterSlider::isLongPressPending() const
{
    return m_longPress && m_longPress->isActive();
}

// The one place where the divider changes. It does not clamp, so callers pass a value from 0 to 1;
// an equal value is dropped without a repaint or a signal.
void AddonBeforeAfterSlider::setValue(qreal value)
{
    if (value == m_value)
        return;
    m_value = value;
    ++m_rebuilds;
    update();
    emit valueChanged(m_value);
}

void AddonBeforeAfterSlider::setValueFromLocalX(qreal x)
{
    const qreal w = layoutSize(QSizeF(width(), height())).width();
    // layoutSize() puts the default 258 in for a width of 0, so the real width has to be tested as
    // well.
    if (width() <= 0 || w <= 0)
        return;
    const qreal v = std::clamp(x / w, 0.0, 1.0);
    // Moves of the divider by at most 0.2 % of the width are dropped (with a
    // margin for the rounding of the division).
    if (std::abs(v - m_value) > kMinStep + 1e-9)
        setValue(v);
}

void AddonBeforeAfterSlider::applyScroll(const QPointF& delta)
{
    // Only the axis with the larger movement counts, the horizontal one on a tie.
    const qreal d = std::abs(delta.x()) >= std::abs(delta.y()) ? delta.x() : delta.y();
    if (d == 0)
        return;
    // One notch of 60 px moves the divider by 0.132, so a notch up from 1.0 gives 0.868. At an
    // end, scrolling further changes nothing.
    const qreal v = std::clamp(m_value + d * kWheelFactor, 0.0, 1.0);
    if (v != m_value)
        setValue(v);
}

void AddonBeforeAfterSlider::setValueFromView(qreal value)
{
    setValue(std::clamp(value, 0.0, 1.0));
}

void AddonBeforeAfterSlider::cancelLongPress()
{
    if (m_longPress)
        m_longPress->cancel();
    m_longPress.reset();
}

// Begins the wait for a long press of a finger or pen; the divider does not move yet. The left
// button must be the only one down. A new press takes over from a pointer followed before, and
// later moves and lifts count only with its id.
void AddonBeforeAfterSlider::pointerPressed(int pointerId, const QPointF& position, bool touchOrStylus,
                                            Qt::MouseButtons buttons)
{
    if (!touchOrStylus || buttons != Qt::LeftButton)
        return;
    cancelLongPress();
    m_trackedPointer = pointerId;
    m_downPosition = position;
    // Set for the whole press and not just the drag, so that hover events cannot move the divider
    // meanwhile.
    m_pressed = true;
    QPointer<AddonBeforeAfterSlider> self(this);
    m_longPress = Clock::instance().start(kLongPressMs, this, [self, pointerId] {
        // The timer may fire for a press that is over or was taken by another pointer; the id
        // tells, and the guard covers a deleted widget.
        if (!self || self->m_trackedPointer != pointerId)
            return;
        self->m_dragActive = true;
        ++self->m_rebuilds;
        self->update();
        emit self->selectionClick();
    });
}

// Before the long press has fired a move can only cancel it; afterwards each move sets the
// divider. Once cancelled, the pointer stays tracked but cannot drag until it is pressed again.
void AddonBeforeAfterSlider::pointerMoved(int pointerId, const QPointF& position)
{
    if (m_trackedPointer != pointerId)
        return;
    if (m_dragActive) {
        setValueFromLocalX(position.x());
        return;
    }
    // A mostly vertical move belongs to the scrolling catalogue.
    if (m_downPosition && std::abs(position.y() - m_downPosition->y()) > kVerticalCancelPx)
        cancelLongPress();
}

// Ends the press whether or not it became a drag. Other fingers lifting meanwhile are ignored, and
// the divider stays where the drag left it.
void AddonBeforeAfterSlider::pointerLifted(int pointerId)
{
    if (m_trackedPointer != pointerId)
        return;
    cancelLongPress();
    m_dragActive = false;
    m_pressed = false;
    m_trackedPointer.reset();
    m_downPosition.reset();
    ++m_rebuilds;
    update();
}

void AddonBeforeAfterSlider::hoverMoved(const QPointF& position)
{
    if (m_pressed)
        return;
    setValueFromLocalX(position.x());
}

void AddonBeforeAfterSlider::hoverLeft()
{
    if (m_pressed)
        return;
    // Back to the far right, where the after picture fills the area.
    setValue(1.0);
}

// Turns touch points into the same calls the pen uses, each point under its own id.
bool AddonBeforeAfterSlider::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : touch->points()) {
            // A cancelled touch ends for all its points, whatever their state; pointerLifted()
            // passes over those not tracked.
            if (event->type() == QEvent::TouchCancel) {
                pointerLifted(point.id());
                continue;
            }
            switch (point.state()) {
            case QEventPoint::Pressed:
                // Touch has no buttons, so the left one is given to pass the check in
                // pointerPressed().
                pointerPressed(point.id(), point.position(), true, Qt::LeftButton);
                break;
            case QEventPoint::Updated:
            case QEventPoint::Stationary:
                pointerMoved(point.id(), point.position());
                break;
            case QEventPoint::Released:
                pointerLifted(point.id());
                break;
            default:
                break;
            }
        }
        // Taken, so that the later points of the touch come here; nothing
        // else is held back by it.
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

// (The Windows Qt is built without tablet events: a pen is a mouse there.)
#if QT_CONFIG(tabletevent)
void AddonBeforeAfterSlider::tabletEvent(QTabletEvent* event)
{
    // An event without points gets -1, so press, move and release still agree on an id.
    const int id = event->points().isEmpty() ? -1 : event->points().first().id();
    switch (event->type()) {
    case QEvent::TabletPress:
        pointerPressed(id, event->position(), true, event->buttons());
        break;
    case QEvent::TabletMove:
        if (m_trackedPointer == id)
            pointerMoved(id, event->position());
        break;
    case QEvent::TabletRelease:
        pointerLifted(id);
        break;
    default:
        break;
    }
    event->accept();
}
#endif

void AddonBeforeAfterSlider::enterEvent(QEnterEvent* event)
{
    hoverMoved(event->position());
}

void AddonBeforeAfterSlider::leaveEvent(QEvent*)
{
    hoverLeft();
}

void AddonBeforeAfterSlider::mousePressEvent(QMouseEvent* event)
{
    // The view's own drag, on the divider: the mouse starts no long press.
    const qreal dividerX = m_value * width();
    // At 0.5 on a width of 258 the divider is at 129, and a press from 117 to 141 takes hold of
    // it.
    if (event->button() == Qt::LeftButton && std::abs(event->position().x() - dividerX) <= 12)
        m_viewDrag = true;
    // Ignored, so that the parent widget gets the press as well.
    event->ignore();
}

void AddonBeforeAfterSlider::mouseMoveEvent(QMouseEvent* event)
{
    // The width is tested because it divides. A drag past the edge gives values outside 0 to 1,
    // which setValueFromView() clamps.
    if (m_viewDrag && width() > 0)
        setValueFromView(event->position().x() / width());
    else
        hoverMoved(event->position());
    event->ignore();
}

void AddonBeforeAfterSlider::mouseReleaseEvent(QMouseEvent* event)
{
    m_viewDrag = false;
    event->ignore();
}

void AddonBeforeAfterSlider::wheelEvent(QWheelEvent* event)
{
    // Down and right are positive, in pixels.
    QPointF delta;
    // Pixel deltas are exact where a device sends them; otherwise 120 units of angle make a notch.
    // Qt counts upward as positive, hence the minus: a notch down has angle -120 and becomes +60
    // px.
    if (!event->pixelDelta().isNull())
        delta = -QPointF(event->pixelDelta());
    else
        delta = -QPointF(event->angleDelta()) / 120.0 * kPixelsPerNotch;
    if (event->inverted())
        delta = -delta;
    applyScroll(delta);
    event->ignore(); // the catalogue beneath still scrolls
}

void AddonBeforeAfterSlider::hideEvent(QHideEvent*)
{
    m_picture.release();
}

// Done on each paint, when the real height and pixel ratio are known; it costs next to nothing
// unless the height has grown.
void AddonBeforeAfterSlider::fitPictures()
{
    const int height = AddonPreviewNetworkImages::heightFor(this->height(), devicePixelRatioF());
    m_before->fitPixelHeight(height);
    m_after->fitPixelHeight(height);
}

void AddonBeforeAfterSlider::paintEvent(QPaintEvent*)
{
    fitPictures();
    QPainter p(this);
    const Look look = currentLook();
    // A picture that arrived is drawn in on the pool while the frames copy
    // the kept comparison; what the pointer moves and the overlay are drawn
    // at once.
    const Key* kept = m_picture.keptKey(*this);
    // Puts the two picture keys of the new look into the old key and compares the rest. If only a
    // picture was replaced, the keys become equal and the pool draws; if the divider moved too,
    // they differ and this frame draws.
    const auto picturesOnly = [](Key a, Key b) {
        std::get<1>(a) = std::get<1>(b);
        std::get<2>(a) = std::get<2>(b);
        return a == b;
    };
    if (kept && *kept != look.key && picturesOnly(*kept, look.key)) {
        // The look is captured by value, since the pool may draw after this paint has returned.
        m_picture.prepare(*this, look.key, [look](QPainter& layer) { draw(layer, look); });
        m_picture.paintKept(p);
        return;
    }
    m_picture.paint(p, *this, look.key, [&look](QPainter& layer) { draw(layer, look); });
}

void AddonBeforeAfterSlider::prepare()
{
    const Look look = currentLook();
    m_picture.prepare(*this, look.key, [look](QPainter& layer) { draw(layer, look); });
}

AddonBeforeAfterSlider::Look AddonBeforeAfterSlider::currentLook() const
{
    const ZPalette& pal = zPalette();
    Look look;
    look.area = QRectF(rect());
    look.radius = m_radius;
    look.value = m_value;
    look.before = m_before->image();
    look.after = m_after->image();
    look.scaffold = pal.scaffold;
    look.primary = pal.primary;
    // Asked once per look, so that the key and the drawing belong to the same state of the
    // overlay.
    AddonPreviewOverlay overlay = m_overlay ? m_overlay() : AddonPreviewOverlay{};
    look.overlay = std::move(overlay.draw);
    // The order is that of Key; paintEvent() relies on the pictures being at positions 1 and 2.
    // cacheKey() differs for a new picture, which makes the kept one outdated.
    look.key = {m_value,
                look.before.cacheKey(),
                look.after.cacheKey(),
                pal.scaffold.rgba(),
                pal.primary.rgba(),
                std::move(overlay.key)};
    return look;
}

void AddonBeforeAfterSlider::setOverlay(AddonPreviewOverlaySource source)
{
    m_overlay = std::move(source);
    update();
}

// Static and fed only by the look, because it may run on a pool thread where the widget must not
// be read.
void AddonBeforeAfterSlider::draw(QPainter& p, const Look& look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = look.area;
    QPainterPath clip;
    clip.addRoundedRect(area, look.radius, look.radius);
    p.setClipPath(clip);
    p.fillRect(area, look.scaffold);
    UploadImages::drawCover(p, look.before, area);
    const qreal dividerX = look.value * area.width();
    if (dividerX > 0) {
        const QRectF left(area.left(), area.top(), dividerX, area.height());
        p.save();
        // Intersected, so the rounded corners stay cut. The after picture is laid over the full
        // area and only clipped, which keeps both pictures in register at the divider.
        p.setClipRect(left, Qt::IntersectClip);
        UploadImages::drawCover(p, look.after, area);
        // Black at 10 % in darken blending.
        p.setCompositionMode(QPainter::CompositionMode_Darken);
        p.fillRect(left, QColor(0, 0, 0, 26));
        p.restore();
    }
    // The divider: a 1.2 px red line with a 6 x 24 rounded thumb.
    QColor red = look.primary;
    // Half the line's width is kept free at both ends, so the line stays whole: at value 1 on a
    // width of 258 it is drawn at 257.4 and not at 258.
    const qreal x = std::clamp(dividerX, 0.6, area.width() - 0.6);
    p.setPen(QPen(red, 1.2));
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    const QRectF thumb(x - 3, area.center().y() - 12, 6, 24);
    QPainterPath thumbPath;
    // Qt limits a radius to half the side, so the corners come out 3 wide and 8 high.
    thumbPath.addRoundedRect(thumb, 8, 8);
    p.fillPath(thumbPath, red);
    p.restore();
    // Drawn after restore(), so neither the rounded clip nor the antialiasing set above applies to
    // the overlay.
    if (look.overlay)
        look.overlay(p, area.size());
}

// ---- AddonBeforeAfterPreview -----------------------------------------------

AddonBeforeAfterPreview::AddonBeforeAfterPreview(AddonModel addon, QString placeholderAsset, qreal radius,
                                                 QWidget* parent)
    : QWidget(parent), m_addon(std::move(addon)), m_radius(radius)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_placeholder =
        placeholderAsset.trimmed().isEmpty() ? QString::fromLatin1(kDefaultPlaceholder) : placeholderAsset.trimmed();
    const AddonPreviewSource before = AddonPreviewResolver::resolveBefore(m_addon);
    const AddonPreviewSource after = AddonPreviewResolver::resolveAfter(m_addon);
    const bool noBefore = std::holds_alternative<AddonPreviewNone>(before);
    const bool noAfter = std::holds_alternative<AddonPreviewNone>(after);
    // Picks the layout by which examples exist. From here on either m_single is set, or both sides
    // and the slider are; the other methods choose their path by that. The add-on's main picture
    // is used only when both examples are missing.
    if (noBefore && noAfter) {
        if (AddonPreviewResolver::isUsableNetworkUrl(m_addon.imageUrl)) {
            m_layout = Layout::mainImage;
            // Given no fallbacks, so a main picture that fails ends at the placeholder.
            m_single = new AddonPreviewSide(AddonPreviewNetwork{m_addon.imageUrl->trimmed(), {}}, m_placeholder, this);
        } else {
            m_layout = Layout::placeholder;
            m_single = new AddonPreviewSide(AddonPreviewNone{}, m_placeholder, this);
        }
    } else if (noAfter) {
        m_layout = Layout::beforeOnly;
        m_single = new AddonPreviewSide(before, m_placeholder, this);
    } else if (noBefore) {
        m_layout = Layout::afterOnly;
        m_single = new AddonPreviewSide(after, m_placeholder, this);
    } else {
        m_layout = Layout::comparison;
        m_before = new AddonPreviewSide(before, m_placeholder, this);
        m_after = new AddonPreviewSide(after, m_placeholder, this);
        m_slider = new AddonBeforeAfterSlider(m_before, m_after, m_radius, this);
    }
    // Loaded at the card's device height (before it is laid out, at the
    // height it asks for).
    const int height = AddonPreviewNetworkImages::heightFor(sizeHint().height(), devicePixelRatioF());
    for (AddonPreviewSide* side : {m_single, m_before, m_after})
        if (side)
            side->setPixelHeight(height);
    if (m_single) {
        connect(m_single, &AddonPreviewSide::changed, this, [this] {
            // A picture drawn ahead out of sight is drawn again ahead with
            // the new one; one in sight is drawn by the frame.
            if (m_picture.isHeld() && isVisible() && visibleRegion().isEmpty())
                prepare();
            update();
        });
        m_single->start();
    } else {
        // The slider connected itself to both sides when it was built, so no change is missed.
        m_before->start();
        m_after->start();
    }
}

bool AddonBeforeAfterPreview::isSettled() const
{
    if (m_single)
        return m_single->isFinished();
    return m_before->isFinished() && m_after->isFinished();
}

QSize AddonBeforeAfterPreview::sizeHint() const
{
    return QSize(int(AddonBeforeAfterSlider::kDefaultWidth), int(AddonBeforeAfterSlider::kDefaultHeight));
}

void AddonBeforeAfterPreview::resizeEvent(QResizeEvent*)
{
    // The slider is in no layout and has to be given its place by hand.
    if (m_slider)
        m_slider->setGeometry(rect());
}

void AddonBeforeAfterPreview::prepare()
{
    if (m_slider) {
        m_slider->prepare();
        return;
    }
    const Look look = currentLook();
    m_picture.prepare(*this, look.key, [look](QPainter& layer) { draw(layer, look); });
}

void AddonBeforeAfterPreview::releasePictures()
{
    m_picture.release();
    if (m_slider)
        m_slider->releasePicture();
}

bool AddonBeforeAfterPreview::holdsPicture() const
{
    return m_slider ? m_slider->picture().isHeld() : m_picture.isHeld();
}

int AddonBeforeAfterPreview::drawCount() const
{
    return m_slider ? m_slider->picture().drawCount() : m_picture.drawCount();
}

void AddonBeforeAfterPreview::setOverlay(AddonPreviewOverlaySource source)
{
    // Kept here in the comparison layout too, for overlay(), although the slider is then the one
    // that draws it.
    m_overlay = source;
    if (m_slider)
        m_slider->setOverlay(std::move(source));
    update();
}

void AddonBeforeAfterPreview::overlayChanged()
{
    if (m_slider)
        m_slider->update();
    else
        update();
}

void AddonBeforeAfterPreview::hideEvent(QHideEvent*)
{
    // The slider lets go of its own picture when it is hidden along with this widget.
    m_picture.release();
}

void AddonBeforeAfterPreview::fitPictures()
{
    // In the comparison layout the slider does this for its two sides.
    if (m_single)
        m_single->fitPixelHeight(AddonPreviewNetworkImages::heightFor(height(), devicePixelRatioF()));
}

void AddonBeforeAfterPreview::paintEvent(QPaintEvent*)
{
    if (!m_single)
        return; // the comparison draws itself
    fitPictures();
    QPainter p(this);
    const Look look = currentLook();
    // Unlike the comparison, a newly arrived picture is drawn through paint() straight away, with
    // no detour over the pool for a widget in sight.
    m_picture.paint(p, *this, look.key, [&look](QPainter& layer) { draw(layer, look); });
}

AddonBeforeAfterPreview::Look AddonBeforeAfterPreview::currentLook() const
{
    Look look;
    look.area = QRectF(rect());
    look.radius = m_radius;
    look.image = m_single ? m_single->image() : QImage();
    look.scaffold = zPalette().scaffold;
    AddonPreviewOverlay overlay = m_overlay ? m_overlay() : AddonPreviewOverlay{};
    look.overlay = std::move(overlay.draw);
    // In the order of Key. A new picture, another background colour or a changed overlay key each
    // make the kept picture outdated.
    look.key = {look.image.cacheKey(), look.scaffold.rgba(), std::move(overlay.key)};
    return look;
}

// Reads only the look, as prepare() may have it run on the pool. The background shows wherever the
// picture is missing or transparent.
void AddonBeforeAfterPreview::draw(QPainter& p, const Look& look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(look.area, look.radius, look.radius);
    p.setClipPath(clip);
    p.fillRect(look.area.toRect(), look.scaffold);
    UploadImages::drawCover(p, look.image, look.area);
    p.restore();
    if (look.overlay)
        look.overlay(p, look.area.size());
}

} // namespace zarvi
