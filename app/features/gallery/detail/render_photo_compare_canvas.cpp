/*
 * Shows a result photo alone, beside its original in two halves, or under a before and after
 * slider, with wheel zoom and panning. Inputs come in through setInputs, which builds a scene of
 * one or two sides; each side loads its own picture and looks for its natural size. The first
 * frames and the resolved sizes feed a shared set of readiness flags, and these aim the fade that
 * paintEvent multiplies into everything it draws. A replaced scene stays alive as the leaving one
 * until it has faded out, so late answers are checked against the current scene before they are
 * applied.
 */
#include "features/gallery/detail/render_photo_compare_canvas.h"

#include "common/widgets/images/network_image_source.h"
#include "common/widgets/z_accessible.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/frame.h"
#include "features/gallery/detail/natural_size_cache.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/workspace/canvas/canvas_layers.h"
#include "localization/locale_settings.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/image/z_image_utils.h"
#include "utils/theme/z_app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace zarvi {

namespace {

const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

// A caption chip: black at 60 %, radius 4, white 11 px text.
QRectF paintChip(QPainter& p, const QString& text, QPointF anchor, bool alignRight, bool alignBottom, bool bold)
{
    const QFont font = ZAppTheme::font(11, bold ? 600 : 500);
    const QFontMetricsF metrics(font);
    // The padding is 8 px left and right and 4 px above and below. The anchor is the corner the
    // chip grows from: a 40 px text makes a chip 56 px wide, and right-aligned at x = 300 it
    // starts at 244.
    const QSizeF size(metrics.horizontalAdvance(text) + 16, metrics.height() + 8);
    const QPointF topLeft(alignRight ? anchor.x() - size.width() : anchor.x(),
                          alignBottom ? anchor.y() - size.height() : anchor.y());
    const QRectF chip(topLeft, size);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 153));
    p.drawRoundedRect(chip, 4, 4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(chip, Qt::AlignCenter, text);
    p.restore();
    return chip;
}

} // namespace

int detailThumbPixelsFor(const QSizeF& displayed, qreal devicePixelRatio)
{
    const qreal longest = std::max(displayed.width(), displayed.height());
    return std::ceil(longest * devicePixelRatio) <= 256 ? 256 : 512;
}

SplitHalves SplitHalves::of(const QSizeF& area)
{
    // Both halves and the gap together fill the width. An area narrower than the gap gets two
    // halves of width 0 instead of negative ones.
    const qreal half = std::max<qreal>(0, (area.width() - kGap) / 2);
    return {QRectF(0, 0, half, area.height()), QRectF(half + kGap, 0, half, area.height())};
}

// ---- RenderPhotoPreviewImage -------------------------------------------------

RenderPhotoPreviewImage::RenderPhotoPreviewImage(QString url, QSizeF displaySize, qreal devicePixelRatio,
                                                 QObject* parent)
    : QObject(parent), m_url(std::move(url)), m_tier(detailThumbPixelsFor(displaySize, devicePixelRatio))
{
    m_fullFade = new ClockFade(kFadeMs, QEasingCurve::InOutCubic, this);
    m_wholeFade = new ClockFade(kFadeMs, QEasingCurve::InOutCubic, this);
    // The whole picture starts to fade in at once, before anything has loaded; the full picture's
    // fade waits for its own load.
    m_wholeFade->setTarget(true);
    connect(m_fullFade, &ClockFade::changed, this, &RenderPhotoPreviewImage::changed);
    connect(m_wholeFade, &ClockFade::changed, this, &RenderPhotoPreviewImage::changed);
    if (m_url.isEmpty())
        return;
    // The two loads run side by side and neither waits for the other, so the thumbnail can show
    // while the full picture is still on its way.
    m_scope.launch(loadThumbnail());
    m_scope.launch(loadFull());
}

RenderPhotoPreviewImage::~RenderPhotoPreviewImage() = default;

qreal RenderPhotoPreviewImage::opacity() const
{
    return m_wholeFade->value();
}

void RenderPhotoPreviewImage::reportShown()
{
    if (m_shown)
        return;
    // Nothing runs when this picture went first.
    afterNextFrame(this, [this] {
        // Both loads may end before the same frame and queue this twice. The first run sets
        // m_shown and the second stops here, so shown is emitted once per picture.
        if (m_shown)
            return;
        m_shown = true;
        m_wholeFade->setTarget(true);
        emit shown();
        emit changed();
    });
}

QCoro::Task<> RenderPhotoPreviewImage::loadThumbnail()
{
    RenderPhotoThumbnailSize edge;
    edge.width = m_tier;
    edge.height = m_tier;
    const QString address = buildRenderPhotoThumbnailUrl(m_url, edge);
    const QSize decode(m_tier, m_tier); // the longer side at the tier
    QImage picture;
    try {
        auto loading = m_scope.whileOpen(NetworkImageSource::current().load(address, decode, ImageFit::contain));
        picture = co_await loading;
    } catch (const std::exception&) {
        // The image source answers no picture rather than fail: a fault of ours.
        logUnexpected(QStringLiteral("the compare thumbnail"), std::current_exception());
    }
    if (picture.isNull()) {
        m_thumbFailed = true;
        // Hidden only while nothing else has shown.
        m_wholeFade->setTarget(m_shown);
    } else {
        m_thumb = std::move(picture);
    }
    emit changed();
    // Reported after a failure too: whoever waits for the first frame must not wait forever, and
    // the report turns the whole fade back on one frame later.
    reportShown();
}

// The cap of the preview quality applies to the picture's real size, read
// from its header: the size the layout uses comes from a 512 px thumbnail
// and carries proportions only.
QCoro::Task<> RenderPhotoPreviewImage::loadFull()
{
    const QString url = m_url;
    // Runs at most twice. A first round without a picture sets m_noCap and goes again; a round
    // with m_noCap set ends the loop, with the picture or as unavailable.
    for (;;) {
        QSize decode;
        if (!m_noCap) {
            std::optional<QSize> real;
            try {
                auto reading = m_scope.whileOpen(NetworkImageSource::current().pixelSize(url));
                real = co_await reading;
            } catch (const std::exception&) {
                // The image source answers no picture rather than fail: a fault of ours.
                logUnexpected(QStringLiteral("the compare picture size"), std::current_exception());
            }
            const QString quality = ZImageUtils::readPreviewQualityOrDefault();
            // When the size could not be read or needs no cap, decode stays a default QSize and
            // the picture is loaded without a limit.
            if (real && ZImageUtils::needsPreviewQualityDecodeCap(QSizeF(*real), quality))
                decode = ZImageUtils::decodeDimensionsForPreviewQuality(QSizeF(*real), quality);
        }
        // One entry per attempt, in order; a default QSize stands for an attempt without a cap.
        m_fullSizes.append(decode);
        QImage picture;
        try {
            auto loading = m_scope.whileOpen(NetworkImageSource::current().load(url, decode, ImageFit::contain));
            picture = co_await loading;
        } catch (const std::exception&) {
            // The image source answers no picture rather than fail: a fault of ours.
            logUnexpected(QStringLiteral("the compare picture"), std::current_exception());
        }
        if (!picture.isNull()) {
            m_full = std::move(picture);
            m_fullFade->setTarget(true);
            emit changed();
            reportShown();
            co_return;
        }
        if (m_noCap) {
            m_unavailable = true;
            emit changed();
            reportShown();
            co_return;
        }
        m_noCap = true; // once more at full size
    }
}

void RenderPhotoPreviewImage::paint(QPainter& p, const QRectF& box, bool cover) const
{
    const qreal whole = opacity();
    if (whole <= 0)
        return;
    auto draw = [&](const QImage& picture, qreal alpha) {
        if (picture.isNull() || alpha <= 0)
            return;
        // Scales the picture into the box and centres it. For a 100 × 100 picture in a 200 × 100
        // box, fitting gives 100 × 100 with 50 px free on each side, while covering gives 200 ×
        // 200, which runs 50 px over the top and bottom. The caller has to clip that overflow.
        const QSizeF fitted =
            QSizeF(picture.size()).scaled(box.size(), cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        p.setOpacity(whole * alpha * p.opacity());
        p.drawImage(target, picture);
    };
    p.save();
    const qreal base = p.opacity();
    if (!m_thumbFailed)
        draw(m_thumb, 1);
    // The draw helper multiplies into the painter's current opacity, so the base must be put back
    // between layers. With a base of 1 and a whole fade of 0.5, the full picture would otherwise
    // end at 0.25 instead of 0.5.
    p.setOpacity(base);
    draw(m_full, m_fullFade->value());
    p.setOpacity(base);
    // Drawn last, so the text lies over the thumbnail when only the full picture failed.
    if (m_unavailable) {
        p.setOpacity(base * whole);
        p.setPen(zPalette().textHint);
        p.setFont(ZAppTheme::font(14, 500));
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, texts().renderPhoto().imageUnavailable());
    }
    p.restore();
}

// ---- RenderPhotoCompareCanvas --------------------------------------------------

struct RenderPhotoCompareCanvas::Side {
    bool isAfter = false;
    QString url;
    std::optional<QString> label;
    CanvasAlignment alignment = CanvasAlignment::center;
    // This side's own size, used for the layout only while the result's size is not known to the
    // canvas.
    std::optional<QSizeF> ownNatural;
    // Gates the caption and the quality badge, not the picture, which is painted as soon as it has
    // a box.
    bool ready = false;
    bool resolving = false;
    std::unique_ptr<RenderPhotoPreviewImage> image;
};

// One arrangement of the sides, rebuilt as a whole when the view key changes. The sides and the
// scene are held by pointer, so their addresses stay the same when the scene moves from current to
// leaving; the callbacks of startSide rely on this.
struct RenderPhotoCompareCanvas::Scene {
    View view = View::plain;
    QString key;
    std::unique_ptr<Side> before;
    std::unique_ptr<Side> after;
    std::unique_ptr<ClockFade> fade;
};

RenderPhotoCompareCanvas::RenderPhotoCompareCanvas(std::function<void()> onPreviewReady, QWidget* parent)
    : QWidget(parent), m_onPreviewReady(std::move(onPreviewReady))
{
    setObjectName(QStringLiteral("renderPhotoCompareCanvas"));
    setMouseTracking(true);
    m_readyFade = new ClockFade(kReadyFadeMs, QEasingCurve::InOutCubic, this);
    connect(m_readyFade, &ClockFade::changed, this, qOverload<>(&QWidget::update));
    // The photo; shown with its original, the before and after slider whose
    // position is its value. It says which sides it shows.
    ZAccessibleControl control;
    // Asked anew at each query, because the canvas turns from a picture into a slider when an
    // original arrives and everything is ready.
    control.roleNow = [this] { return slidesNow() ? QAccessible::Slider : QAccessible::Graphic; };
    // Assistive tools see percent while the canvas keeps a fraction: a position of 0.25 reads as
    // 25, and setting 25 stores 0.25.
    control.value = [this] { return m_sliderPosition * 100.0; };
    control.setValue = [this](double percent) {
        if (slidesNow())
            setSliderPosition(percent / 100.0);
    };
    control.description = [this] { return shownLabels().join(QStringLiteral(", ")); };
    makeAccessible(this, std::move(control));
    syncAccessibility();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { syncAccessibility(); });
}

bool RenderPhotoCompareCanvas::slidesNow() const
{
    return view() == View::slider && isReady();
}

void RenderPhotoCompareCanvas::syncAccessibility()
{
    setAccessibleText(this,
                      slidesNow() ? t().accessibility().beforeAfterSlider() : t().accessibility().workspaceCanvas());
    const QString shown = shownLabels().join(QStringLiteral(", "));
    // This runs on every paint, so a change is announced only when the labels or the position
    // differ from the last announcement; pan, zoom and fade frames stay silent.
    if (shown != m_announced || m_sliderPosition != m_announcedPosition) {
        m_announced = shown;
        m_announcedPosition = m_sliderPosition;
        announceAccessibleChange(this);
    }
}

RenderPhotoCompareCanvas::~RenderPhotoCompareCanvas() = default;

RenderPhotoCompareCanvas::View RenderPhotoCompareCanvas::view() const
{
    // Without an original the compare mode is ignored. With one, every mode other than kSplit
    // gives the slider.
    if (!m_in.hasBefore)
        return View::plain;
    return m_in.compareMode == RenderPhotoDetailController::kSplit ? View::split : View::slider;
}

QString RenderPhotoCompareCanvas::viewKey() const
{
    // All four values go into one arg call, which fills the places in a single pass. Chained calls
    // would take a percent escape inside an address, such as %20, for another place to fill.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(m_in.afterUrl, m_in.beforeUrl, m_in.hasBefore ? QStringLiteral("1") : QStringLiteral("0"),
             m_in.compareMode);
}

void RenderPhotoCompareCanvas::setInputs(const Inputs& inputs)
{
    const bool urlsChanged = !m_started || inputs.afterUrl != m_in.afterUrl || inputs.beforeUrl != m_in.beforeUrl;
    // Taken before m_in is replaced, since viewKey reads m_in.
    const QString oldKey = m_started ? viewKey() : QString();
    m_in = inputs;
    m_in.afterUrl = m_in.afterUrl.trimmed();
    m_in.beforeUrl = m_in.beforeUrl.trimmed();
    const bool first = !m_started;
    m_started = true;
    // Another photo puts the slider back in the middle; a mere change of the compare mode keeps
    // its position.
    if (urlsChanged) {
        m_sliderPosition = 0.5;
        // This may start resolving the result's size. The after side built below asks for the same
        // address and shares that probe.
        _syncReadiness();
    }
    if (first || viewKey() != oldKey) {
        // Moved out before makeScene runs, which takes an existing leaving scene as the sign that
        // this is not the first one. A scene still leaving from an earlier change is dropped here,
        // so at most two are painted.
        m_leaving = std::move(m_scene);
        m_scene = makeScene();
        if (m_leaving) {
            m_leaving->fade->setTarget(false);
            m_scene->fade->setTarget(true);
        }
    }
    // isReady reads the inputs directly, so the fade is aimed again after every call, not only
    // after a new address.
    updateReadiness();
    update();
}

std::unique_ptr<RenderPhotoCompareCanvas::Scene> RenderPhotoCompareCanvas::makeScene()
{
    auto scene = std::make_unique<Scene>();
    scene->view = view();
    scene->key = viewKey();
    scene->fade = std::make_unique<ClockFade>(kViewFadeMs, QEasingCurve::InOutCubic);
    // The first scene shows at once; later ones cross-fade in.
    if (!m_scene && !m_leaving)
        scene->fade->setTarget(true);
    connect(scene->fade.get(), &ClockFade::changed, this, [this] {
        // Both scenes' fades reach this handler, and it acts once the leaving one has run down.
        // The removal waits for the next frame because the fade now emitting may belong to the
        // very scene that is deleted.
        if (m_leaving && !m_leaving->fade->isRunning() && !m_leaving->fade->target()) {
            // Nothing runs when the canvas went first.
            afterNextFrame(this, [this] {
                // Checked again, since another setInputs may meanwhile have put a different scene
                // here that is still fading.
                if (m_leaving && !m_leaving->fade->isRunning())
                    m_leaving.reset();
            });
        }
        update();
    });
    const bool withLabels = scene->view != View::plain;
    if (scene->view != View::plain) {
        scene->before = std::make_unique<Side>();
        scene->before->url = m_in.beforeUrl;
        scene->before->label = texts().renderPhoto().before();
        // In split view both pictures lean towards the gap: the original to the right edge of its
        // half, the result to the left edge of the other.
        scene->before->alignment = scene->view == View::split ? CanvasAlignment::centerRight : CanvasAlignment::center;
        startSide(*scene->before, *scene);
    }
    scene->after = std::make_unique<Side>();
    scene->after->isAfter = true;
    scene->after->url = m_in.afterUrl;
    if (withLabels)
        scene->after->label = texts().renderPhoto().after();
    scene->after->alignment = scene->view == View::split ? CanvasAlignment::centerLeft : CanvasAlignment::center;
    startSide(*scene->after, *scene);
    return scene;
}

void RenderPhotoCompareCanvas::startSide(Side& side, Scene& scene)
{
    // A side without an address gets no picture, never becomes ready and has an empty box, so
    // nothing is painted for it.
    if (side.url.isEmpty())
        return;
    // The area at this moment decides the thumbnail edge; a later resize moves the box but does
    // not load the picture again.
    const QRectF area = areaOf(scene, side);
    side.image = std::make_unique<RenderPhotoPreviewImage>(side.url, area.size(), devicePixelRatioF());
    connect(side.image.get(), &RenderPhotoPreviewImage::changed, this, qOverload<>(&QWidget::update));
    Side* raw = &side;
    Scene* owner = &scene;
    // A first frame of the picture makes the side ready (after the frame).
    connect(side.image.get(), &RenderPhotoPreviewImage::shown, this, [this, raw, owner] {
        // The side is alive here because it owns the picture that emits. The owner test drops
        // reports from a scene that is already leaving, so they cannot mark the new photo as
        // ready.
        if (raw->ready || (owner != m_scene.get()))
            return;
        raw->ready = true;
        if (raw->isAfter) {
            _onAfterReady();
            if (m_onPreviewReady)
                m_onPreviewReady();
        } else {
            _onBeforeReady();
        }
        update();
    });
    // The natural size: from the cache at once (ready, nothing reported),
    // else resolved.
    if (const std::optional<QSizeF> cached = NaturalSizeCache::instance().get(side.url)) {
        side.ownNatural = cached;
        side.ready = true;
        return;
    }
    side.resolving = true;
    const QString url = side.url;
    // The lambda captures nothing and takes its values as parameters. A coroutine keeps copies of
    // its parameters in its own frame, while captures would sit in the temporary lambda object and
    // be gone after the first wait.
    m_scope.launch([](RenderPhotoCompareCanvas* self, Side* raw, Scene* owner, QString url) -> QCoro::Task<> {
        auto resolving = self->m_scope.whileOpen(NaturalSizeCache::instance().resolve(url));
        const std::optional<QSizeF> size = co_await resolving;
        // The owner is compared first and only as an address: when the scene was replaced, the
        // side may no longer exist and must not be read. A side already made ready by its
        // picture's first frame keeps that state, and the size found here is not used.
        if (owner != self->m_scene.get() || raw->url != url || raw->ready)
            co_return;
        raw->resolving = false;
        if (raw->isAfter) {
            // Without a size the layer takes its area's proportions.
            raw->ownNatural = size ? *size : self->areaOf(*owner, *raw).size();
            raw->ready = true;
            // The canvas keeps its own copy of the result's size, which lays out both sides, so it
            // is told as well.
            self->_onAfterNaturalSizeResolved(*raw->ownNatural);
            self->_onAfterReady();
            if (self->m_onPreviewReady)
                self->m_onPreviewReady();
        } else if (size) {
            // An original without a size is left as it is; the first-frame report of its picture
            // makes it ready instead.
            raw->ownNatural = size;
            raw->ready = true;
            self->_onBeforeReady();
        }
        self->update();
    }(this, raw, owner, url));
}

void RenderPhotoCompareCanvas::_syncReadiness()
{
    NaturalSizeCache& sizes = NaturalSizeCache::instance();
    // Overwrites the previous photo's size even when nothing is cached, so the new photo is never
    // laid out in the old proportions.
    m_afterNatural = sizes.get(m_in.afterUrl);
    m_afterReady = sizes.contains(m_in.afterUrl);
    // With no original, or one without an address, there is nothing to wait for, so this counts as
    // ready.
    m_beforeReady = m_in.hasBefore && !m_in.beforeUrl.isEmpty() ? sizes.contains(m_in.beforeUrl) : true;
    // Only the result's size is resolved here; the original's is looked up when its side starts.
    if (!m_afterNatural)
        m_scope.launch(_resolveNaturalSize(m_in.afterUrl));
}

QCoro::Task<> RenderPhotoCompareCanvas::_resolveNaturalSize(QString afterUrl)
{
    auto resolving = m_scope.whileOpen(NaturalSizeCache::instance().resolve(afterUrl));
    const std::optional<QSizeF> size = co_await resolving;
    // The inputs may have moved on to another photo during the wait; a late size for the old one
    // is dropped.
    if (m_in.afterUrl != afterUrl)
        co_return;
    // Without a size the canvas's own proportions stand in, so isReady can still become true and
    // the photo is not held back for good.
    m_afterNatural = size ? *size : QSizeF(this->size());
    m_afterReady = true;
    updateReadiness();
    update();
}

void RenderPhotoCompareCanvas::_onAfterReady()
{
    // The picture's first frame counts as ready even before its size is known, but isReady also
    // needs m_afterNatural, so the fade may still wait for that.
    if (!m_afterReady) {
        m_afterReady = true;
        updateReadiness();
    }
}

void RenderPhotoCompareCanvas::_onBeforeReady()
{
    if (!m_beforeReady) {
        m_beforeReady = true;
        updateReadiness();
    }
}

void RenderPhotoCompareCanvas::_onAfterNaturalSizeResolved(QSizeF size)
{
    // An unset size equals none, so the first size passes this test.
    if (m_afterNatural == size)
        return;
    // Nothing runs when the canvas went first.
    afterNextFrame(this, [this, size] {
        // By the next frame _resolveNaturalSize may have stored the same size; then there is
        // nothing to lay out again.
        if (m_afterNatural == size)
            return;
        m_afterNatural = size;
        updateReadiness();
        update();
    });
}

bool RenderPhotoCompareCanvas::isReady() const
{
    // With an original that has an address, three things must hold: the result's size, the
    // result's readiness and the original's readiness. A result shown alone needs just the first
    // two.
    return m_afterNatural.has_value() && m_afterReady && (!m_in.hasBefore || m_in.beforeUrl.isEmpty() || m_beforeReady);
}

void RenderPhotoCompareCanvas::updateReadiness()
{
    m_readyFade->setTarget(isReady());
}

qreal RenderPhotoCompareCanvas::readyOpacity() const
{
    return m_readyFade->value();
}

bool RenderPhotoCompareCanvas::isCrossFading() const
{
    return m_leaving != nullptr;
}

void RenderPhotoCompareCanvas::setSliderPosition(qreal position)
{
    // Positions outside 0 to 1 stop at the ends, so a request for 130 percent becomes 1.
    m_sliderPosition = std::clamp(position, qreal(0), qreal(1));
    update();
}

// ---- layout -----------------------------------------------------------------------

QRectF RenderPhotoCompareCanvas::areaOf(const Scene& scene, const Side& side) const
{
    const QSizeF area = size();
    if (scene.view == View::split) {
        const SplitHalves halves = SplitHalves::of(area);
        return side.isAfter ? halves.after : halves.before;
    }
    return QRectF(QPointF(0, 0), area);
}

std::optional<QSizeF> RenderPhotoCompareCanvas::referenceOf(const Side& side) const
{
    // The result's size comes first for both sides. This gives the original the result's box, so
    // in the slider the two pictures lie exactly over each other even when their own proportions
    // differ.
    std::optional<QSizeF> reference = m_afterNatural ? m_afterNatural : side.ownNatural;
    if (!reference || !(reference->width() > 0) || !(reference->height() > 0))
        return std::nullopt;
    return reference;
}

QRectF RenderPhotoCompareCanvas::boxOf(const Scene& scene, const Side& side) const
{
    const std::optional<QSizeF> reference = referenceOf(side);
    // An empty rectangle means there is nothing to place yet; paintSide skips such a side.
    if (side.url.isEmpty() || !reference)
        return {};
    const QRectF area = areaOf(scene, side);
    const LayoutBox box = layoutBoxForReference(*reference, area.size(), side.alignment);
    // The layout works from the area's own corner, so the box is moved to where the area lies;
    // without this the right half's picture would land in the left half.
    return box.rect().translated(area.topLeft());
}

QRectF RenderPhotoCompareCanvas::beforeBox() const
{
    return m_scene && m_scene->before ? boxOf(*m_scene, *m_scene->before) : QRectF();
}

QRectF RenderPhotoCompareCanvas::afterBox() const
{
    return m_scene && m_scene->after ? boxOf(*m_scene, *m_scene->after) : QRectF();
}

RenderPhotoPreviewImage* RenderPhotoCompareCanvas::beforeImage() const
{
    return m_scene && m_scene->before ? m_scene->before->image.get() : nullptr;
}

RenderPhotoPreviewImage* RenderPhotoCompareCanvas::afterImage() const
{
    return m_scene && m_scene->after ? m_scene->after->image.get() : nullptr;
}

QRectF RenderPhotoCompareCanvas::handleRect() const
{
    if (!m_scene || m_scene->view != View::slider)
        return {};
    const QSizeF box = size();
    // In scene coordinates, before pan and zoom, so the mouse handlers convert the pointer with
    // toScene before they compare. Until the result's size is known the canvas's own size is used.
    return SliderGeometry::of(m_afterNatural.value_or(box), box, m_sliderPosition).handle;
}

QStringList RenderPhotoCompareCanvas::shownLabels() const
{
    QStringList labels;
    if (!m_scene)
        return labels;
    // The original comes first, matching left to right on screen. A result shown alone has no
    // label, so the list is empty then.
    for (const Side* side : {m_scene->before.get(), m_scene->after.get()})
        if (side && side->label && side->ready && referenceOf(*side) && !side->url.isEmpty())
            labels.append(*side->label);
    return labels;
}

bool RenderPhotoCompareCanvas::showsQualityBadge() const
{
    return m_scene && m_scene->after && m_scene->after->ready && referenceOf(*m_scene->after) &&
           !m_scene->after->url.isEmpty();
}

bool RenderPhotoCompareCanvas::beforeCoversIn(const Scene& scene) const
{
    // In the slider the original fills the result's box, so no empty strip shows beside it at the
    // dividing line. In split view, or before the result's size is known, it is fitted whole.
    return scene.view == View::slider && m_afterNatural.has_value();
}

bool RenderPhotoCompareCanvas::beforeCovers() const
{
    return m_scene && m_scene->before && beforeCoversIn(*m_scene);
}

// ---- viewer ---------------------------------------------------------------------------

bool RenderPhotoCompareCanvas::isIdentity() const
{
    return qFuzzyCompare(m_scale, 1.0) && m_pan.isNull();
}

void RenderPhotoCompareCanvas::resetZoom()
{
    m_scale = 1;
    m_pan = QPointF();
    update();
}

QPointF RenderPhotoCompareCanvas::toScene(const QPointF& point) const
{
    // Undoes the painter's transform, where a widget point is the scene point times the scale plus
    // the pan. With a pan of (40, 0) and scale 2, the widget point (140, 60) is the scene point
    // (50, 30).
    return (point - m_pan) / m_scale;
}

void RenderPhotoCompareCanvas::wheelEvent(QWheelEvent* event)
{
    const int notches = event->angleDelta().y();
    if (notches == 0)
        return event->ignore();
    // A usual wheel notch reports 120, so it zooms by one kWheelStep. Finer devices send smaller
    // amounts and get a matching fraction of the power: 60 gives the square root of the step.
    const qreal factor = std::pow(kWheelStep, notches / 120.0);
    const qreal scale = std::clamp(m_scale * factor, kMinScale, kMaxScale);
    const QPointF at = event->position();
    // Must be read before m_scale changes, as toScene uses the old scale. The new pan then keeps
    // this point under the pointer: at x = 100 with no pan, going from scale 1 to 1.5 gives a pan
    // of 100 - 150 = -50, and 100 × 1.5 - 50 is 100 again.
    const QPointF scenePoint = toScene(at);
    m_scale = scale;
    m_pan = at - scenePoint * m_scale;
    update();
    event->accept();
}

void RenderPhotoCompareCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF scenePoint = toScene(event->position());
    // The start values are kept and each move is computed from them, so rounding and clamping on
    // the way do not add up over a long drag.
    m_dragStart = event->position();
    m_dragStartPan = m_pan;
    m_dragStartPosition = m_sliderPosition;
    m_drag = handleRect().contains(scenePoint) ? Drag::handle : Drag::pan;
    event->ignore(); // the panel takes the focus too
}

void RenderPhotoCompareCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag == Drag::none) {
        // Hovering without a button reaches this because the constructor turned mouse tracking on.
        setCursor(handleRect().contains(toScene(event->position())) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    const QPointF delta = event->position() - m_dragStart;
    if (m_drag == Drag::handle) {
        const QSizeF box = size();
        // The geometry is taken at the drag's start position, and the distance is divided by the
        // zoom because the fitted width is in scene pixels: 80 px of mouse travel at scale 2 are
        // 40 scene pixels.
        const SliderGeometry g = SliderGeometry::of(m_afterNatural.value_or(box), box, m_dragStartPosition);
        m_sliderPosition = sliderPositionAfterDrag(m_dragStartPosition, delta.x() / m_scale, g.fitted.width());
    } else {
        // The pan is in widget pixels and applied outside the scale, so the distance is added
        // undivided and the photo follows the pointer at every zoom.
        m_pan = m_dragStartPan + delta;
    }
    update();
}

void RenderPhotoCompareCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button ends the drag.
    m_drag = Drag::none;
    QWidget::mouseReleaseEvent(event);
}

void RenderPhotoCompareCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

// ---- painting ---------------------------------------------------------------------------

void RenderPhotoCompareCanvas::paintSide(QPainter& p, const Scene& scene, const Side& side, bool clipToBox) const
{
    const QRectF box = boxOf(scene, side);
    if (box.isEmpty() || !side.image)
        return;
    p.save();
    const bool cover = !side.isAfter && beforeCoversIn(scene);
    // Needed when the original covers its box, since the scaled picture may reach beyond it.
    if (clipToBox)
        p.setClipRect(box, Qt::IntersectClip);
    side.image->paint(p, box, cover);
    p.restore();
    // The box clip is already undone here, so it does not cut the chips. The slider's own clip
    // from paintScene still applies, so the result's caption disappears as the handle passes over
    // it.
    if (!side.ready)
        return;
    const QRectF area = areaOf(scene, side);
    if (side.label) {
        if (side.isAfter)
            paintChip(p, *side.label, QPointF(box.right() - 12, box.top() + 12), true, false, false);
        else
            paintChip(p, *side.label, QPointF(box.left() + 12, box.top() + 12), false, false, false);
    }
    if (side.isAfter) {
        // The badge sits 8 px inside whichever ends first, the picture or its area, so it stays in
        // view when the box reaches past the area.
        const QPointF corner(std::min(box.right(), area.right()) - 8, std::min(box.bottom(), area.bottom()) - 8);
        paintChip(p, ZImageUtils::readPreviewQualityOrDefault(), corner, true, true, true);
    }
}

void RenderPhotoCompareCanvas::paintScene(QPainter& p, const Scene& scene) const
{
    if (scene.view == View::slider) {
        const QSizeF box = size();
        // The same size and position feed handleRect, so the painted handle and the area that
        // reacts to the mouse agree.
        const SliderGeometry g = SliderGeometry::of(m_afterNatural.value_or(box), box, m_sliderPosition);
        if (scene.before)
            paintSide(p, scene, *scene.before, true);
        if (scene.after) {
            p.save();
            // The original is already painted across its whole box; the result goes over it only
            // to the right of the line. With the line at 300 in an 800 px canvas, the result shows
            // from 300 to 800.
            p.setClipRect(QRectF(g.clipX, 0, box.width() - g.clipX, box.height()), Qt::IntersectClip);
            paintSide(p, scene, *scene.after, false);
            p.restore();
        }
        // The handle: a white line and a round knob with chevrons.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, SliderGeometry::kLineWidth));
        p.drawLine(QPointF(g.clipX, g.handle.top()), QPointF(g.clipX, g.handle.bottom()));
        const QPointF centre(g.clipX, g.handle.center().y());
        const qreal r = SliderGeometry::kKnobDiameter / 2;
        p.setPen(Qt::NoPen);
        // A faint shadow, 1 px larger than the knob and 1.5 px lower. It has to come before the
        // white circle, which covers all but its rim.
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawEllipse(centre + QPointF(0, 1.5), r + 1, r + 1);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, r, r);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal c = 4;
        // The left chevron runs from (-2, -4) to its tip at (-6, 0) and back to (-2, 4), measured
        // from the knob's centre; the right one mirrors it.
        p.drawPolyline(QList<QPointF>{centre + QPointF(-2, -c), centre + QPointF(-2 - c, 0), centre + QPointF(-2, c)});
        p.drawPolyline(QList<QPointF>{centre + QPointF(2, -c), centre + QPointF(2 + c, 0), centre + QPointF(2, c)});
        p.restore();
        return;
    }
    if (scene.before)
        paintSide(p, scene, *scene.before, false);
    if (scene.after)
        paintSide(p, scene, *scene.after, false);
}

void RenderPhotoCompareCanvas::paintEvent(QPaintEvent*)
{
    // Every change of what is shown comes through here.
    syncAccessibility();
    const qreal ready = readyOpacity();
    if (ready <= 0)
        return; // the panel's card shows through
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Pan first, then zoom: in this order the pan stays in widget pixels, as toScene and the mouse
    // handlers assume.
    p.translate(m_pan);
    p.scale(m_scale, m_scale);
    if (m_leaving) {
        // Fades combine by multiplying: ready at 0.5 and a scene at 0.4 paint at 0.2, and the
        // pictures multiply their own fades into that. The leaving scene goes first, so the new
        // one appears over it.
        p.setOpacity(ready * m_leaving->fade->value());
        paintScene(p, *m_leaving);
    }
    if (m_scene) {
        // Setting the opacity replaces the leaving scene's value, so nothing of that fade carries
        // over.
        p.setOpacity(ready * m_scene->fade->value());
        paintScene(p, *m_scene);
    }
}

} // namespace zarvi
