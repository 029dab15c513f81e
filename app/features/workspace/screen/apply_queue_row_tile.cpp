/*
 * Builds one line of the task list and keeps it up to date: a thumbnail, a title row, a subtitle
 * and, where the phase calls for them, a progress bar or a folder button. The static rule
 * functions derive each choice from the row alone, and the constructor applies them from left to
 * right. It then looks for a live process state: without one the column is filled once from the
 * row's values, with one rebuildLive fills it and runs again on every change of that state.
 * Spinners and running bars repaint on the ticks of one SharedTicker and take their position from
 * the monotonic clock, so they move in step. These are widgets and pixmaps, so all of it belongs
 * on the UI thread.
 */
#include "features/workspace/screen/apply_queue_row_tile.h"

#include "core/clock.h"
#include "core/service_container.h"
#include "features/workspace/export_queue/export_folder.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/screen/addon_server_eta_progress.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "localization/locale_settings.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace zarvi {

namespace {

const QColor kOrange = QColor::fromRgba(0xFFF79009);
const QColor kRed = QColor::fromRgba(0xFFF04437);
const QColor kGrey = QColor::fromRgba(0xFF98A2B3);
const QColor kTitle = QColor::fromRgba(0xFFF5F5F5);
const QColor kPlaceholder = QColor::fromRgba(0xFFD0D5DD);
const QColor kPlaceholderIcon = QColor::fromRgba(0xFF667085);

// A text that is absent, empty or only whitespace counts as blank, so the rules below never
// reserve room for an invisible badge or path.
bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// Folds "absent" into an empty string, so callers need a single isEmpty() test.
QString trimmedOr(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// An outlined picture glyph: a frame with a sun and a hill.
void paintImageGlyph(QPainter& painter, const QRectF& box, const QColor& colour)
{
    QPen pen(colour, 1.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // For the 20 × 20 box used below the frame is 18 × 14. The sun's centre and the hill's peaks
    // are fractions of the frame and scale with the box; the pen width and the sun's radius do
    // not.
    const QRectF frame = box.adjusted(1, 3, -1, -3);
    painter.drawRoundedRect(frame, 2, 2);
    painter.drawEllipse(QPointF(frame.left() + frame.width() * 0.3, frame.top() + frame.height() * 0.35), 1.6, 1.6);
    QPainterPath hill;
    hill.moveTo(frame.left() + 1, frame.bottom() - 1);
    hill.lineTo(frame.left() + frame.width() * 0.45, frame.top() + frame.height() * 0.5);
    hill.lineTo(frame.left() + frame.width() * 0.65, frame.top() + frame.height() * 0.7);
    hill.lineTo(frame.left() + frame.width() * 0.78, frame.top() + frame.height() * 0.58);
    hill.lineTo(frame.right() - 1, frame.bottom() - 1);
    painter.drawPath(hill);
}

// The grey placeholder with its glyph, clipped to the thumbnail's rounded
// square: the same picture on every row, so drawn once for each pixel ratio.
const QPixmap& placeholderPixmap(qreal devicePixelRatio)
{
    // Keyed by the exact ratio. The returned reference points into this hash, and an insert for
    // another ratio may move the entries, so callers draw from it at once and do not keep it.
    static QHash<qreal, QPixmap> made;
    auto it = made.find(devicePixelRatio);
    if (it != made.end())
        return *it;
    const int side = ApplyQueueRowThumb::kSide;
    // The pixmap has physical pixels but is painted in logical ones: at ratio 1.5 it is 75 × 75
    // pixels, and the coordinates below still run from 0 to 50.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 4, 4);
    painter.setClipPath(clip);
    painter.fillRect(QRectF(0, 0, side, side), kPlaceholder);
    paintImageGlyph(painter, QRectF((side - 20) / 2.0, (side - 20) / 2.0, 20, 20), kPlaceholderIcon);
    painter.end();
    return *made.insert(devicePixelRatio, pixmap);
}

// Draws three quarters of a ring whose start depends on the clock alone, so no angle is stored and
// a late or skipped tick causes no drift.
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& colour, qreal width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, and one turn takes 1000 ms: at 250 ms this
    // is 250 * 5760 / 1000 = 1440, a quarter turn. The modulo comes first, so the product stays
    // small enough for int.
    const int angle = int((Clock::instance().monotonicMs() % 1000) * 360 * 16 / 1000);
    painter.drawArc(box, angle, 270 * 16);
}

// A small badge pill: a turning ring and the text, in orange.
class TitleBadge : public QWidget {
public:
    explicit TitleBadge(QString text, QWidget* parent = nullptr) : QWidget(parent), m_text(std::move(text))
    {
        setObjectName(QStringLiteral("rowTitleBadge"));
        QFont f = font();
        f.setPointSizeF(10);
        setFont(f);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The ring turns for as long as the badge exists, so the join here is matched by the leave
        // in the destructor.
        SharedTicker::progress().join(this);
        connect(&SharedTicker::progress(), &SharedTicker::tick, this, qOverload<>(&QWidget::update));
    }
    ~TitleBadge() override { SharedTicker::progress().leave(this); }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Left padding 8, ring 7, gap 4, the text, right padding 8: a text 40 pixels wide gives
        // 67. paintEvent repeats the same offsets (the text starts at 19), so change both
        // together.
        return {8 + 7 + 4 + metrics.horizontalAdvance(m_text) + 8, metrics.height() + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = kOrange;
        fill.setAlpha(40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        paintSpinner(painter, QRectF(8, (height() - 7) / 2.0, 7, 7), kOrange, 1.2);
        painter.setPen(kOrange);
        painter.drawText(QRect(8 + 7 + 4, 0, width() - 19, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
};

// A folder glyph button (icon 18, at least 32 × 32).
class FolderButton : public QAbstractButton {
public:
    explicit FolderButton(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("rowOpenFolderButton"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {32, 32}; }
    QSize minimumSizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The hover fill is read from underMouse() at paint time. Nothing else repaints on hover,
        // which is why the enter and leave handlers below call update().
        if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(0x33525252));
            painter.drawRoundedRect(rect(), 6, 6);
        }
        const QRectF box((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18);
        QPainterPath folder;
        folder.moveTo(box.left() + 1, box.top() + 4);
        folder.lineTo(box.left() + 7, box.top() + 4);
        folder.lineTo(box.left() + 9, box.top() + 6);
        folder.lineTo(box.right() - 1, box.top() + 6);
        folder.lineTo(box.right() - 1, box.bottom() - 3);
        folder.lineTo(box.left() + 1, box.bottom() - 3);
        folder.closeSubpath();
        painter.setPen(QPen(QColor::fromRgba(0xFFC8C8C8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(folder);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

} // namespace

// ---- ApplyQueueRowThumb -----------------------------------------------------

ApplyQueueRowThumb::ApplyQueueRowThumb(RowThumbChoice choice, QColor accent, QString badge, QWidget* parent)
    : QWidget(parent), m_choice(std::move(choice)), m_accent(std::move(accent)), m_badge(std::move(badge))
{
    setObjectName(QStringLiteral("rowThumb"));
    setFixedSize(kSide, kSide);
    // The only call of load(): the choice is fixed for the widget's life, so another picture needs
    // a new thumb.
    load();
}

ApplyQueueRowThumb::~ApplyQueueRowThumb() = default;

// Takes the picture from the cache when it can and otherwise starts a coroutine for it. A
// placeholder choice returns with m_loading false and no picture, which is exactly what
// showsPlaceholder() tests.
void ApplyQueueRowThumb::load()
{
    if (m_choice.kind == RowThumbChoice::Kind::placeholder)
        return;
    // The application-wide ratio is used because the widget is still being constructed and may not
    // be on its final screen.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The decoded side is in physical pixels: ratio 1.5 asks for 75. The cache is queried with the
    // same number, so a change here affects cache hits too.
    const int side = int(std::lround(ratio * kSide));
    if (m_choice.kind == RowThumbChoice::Kind::file) {
        // A cached file is shown from the first paint on, without a spinner and without joining
        // the ticker. Only local files take this path.
        if (const auto cached = StripThumbnailLoader::cachedFile(m_choice.location, side)) {
            m_picture = *cached;
            return;
        }
    }
    // The flag and the ticker are set before the launch because the end of the coroutine undoes
    // both; set afterwards, they could outlast a load that finished without waiting.
    m_loading = true;
    SharedTicker::progress().join(this);
    connect(&SharedTicker::progress(), &SharedTicker::tick, this, qOverload<>(&QWidget::update));
    // The lambda captures nothing and gets its values as parameters: those are copied into the
    // coroutine's frame and last across each co_await, while captures would live in the lambda
    // object, which may be gone by then.
    m_scope.launch([](ApplyQueueRowThumb* self, RowThumbChoice choice, int side) -> QCoro::Task<> {
        std::optional<QImage> picture;
        if (choice.kind == RowThumbChoice::Kind::network) {
            const QString address = buildRenderPhotoThumbnailUrl(choice.location, {.width = side, .height = side});
            auto fetching = StripThumbnailLoader::fetchNetwork(address, side);
            picture = co_await self->m_scope.whileOpen(std::move(fetching));
            // The fallback file is tried only when the download gave no picture. If that fails as
            // well, the picture stays null and the grey placeholder appears.
            if (!picture && !choice.fallbackFile.trimmed().isEmpty()) {
                auto decoding = StripThumbnailLoader::decodeFile(choice.fallbackFile.trimmed(), side);
                picture = co_await self->m_scope.whileOpen(std::move(decoding));
            }
        } else {
            auto decoding = StripThumbnailLoader::decodeFile(choice.location, side);
            picture = co_await self->m_scope.whileOpen(std::move(decoding));
        }
        // Reached with or without a picture. Once m_loading is off, paintEvent stops drawing the
        // spinner directly and renders the result once into m_painted.
        self->m_loading = false;
        SharedTicker::progress().leave(self);
        if (picture)
            self->m_picture = *picture;
        self->m_painted = QPixmap();
        self->update();
    }(this, m_choice, side));
}

void ApplyQueueRowThumb::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_loading) {
        paintThumb(painter);
        return;
    }
    // A loaded or missing picture stays as it is while the list repaints
    // around it on every progress report: it is drawn once, clipped to its
    // rounded square, and copied from then on. (A picture drawn under a
    // rounded clip blends every pixel through the clip's coverage.)
    const qreal ratio = devicePixelRatioF();
    // Rendered again when the widget moves to a screen with another pixel ratio, since the old
    // copy would be scaled there. load() is not repeated, so the decoded picture keeps its first
    // size.
    if (m_painted.isNull() || m_painted.devicePixelRatio() != ratio) {
        QPixmap painted(QSize(kSide, kSide) * ratio);
        painted.setDevicePixelRatio(ratio);
        painted.fill(Qt::transparent);
        QPainter into(&painted);
        into.setFont(font());
        paintThumb(into);
        into.end();
        m_painted = painted;
    }
    painter.drawPixmap(0, 0, m_painted);
}

void ApplyQueueRowThumb::changeEvent(QEvent* event)
{
    // The badge is drawn in the widget's font.
    if (event->type() == QEvent::FontChange)
        m_painted = QPixmap();
    QWidget::changeEvent(event);
}

// Draws the thumb's present state on whatever device the painter has: the widget itself while
// loading, the m_painted pixmap afterwards. It works in logical coordinates from 0 to 50 and
// changes no member.
void ApplyQueueRowThumb::paintThumb(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, kSide, kSide);
    if (showsPlaceholder()) {
        // The ratio comes from the painter's device, so the placeholder matches the pixmap being
        // filled. It already has its rounded corners, hence no clip in this branch.
        painter.drawPixmap(0, 0, placeholderPixmap(painter.device()->devicePixelRatioF()));
    } else {
        QPainterPath clip;
        clip.addRoundedRect(box, 4, 4);
        painter.setClipPath(clip);
    }
    if (!m_picture.isNull()) {
        // Cropped to fill.
        const QSizeF size = QSizeF(m_picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // The scaled picture covers the square and is centred, and the clip cuts the overhang: a
        // 200 × 100 picture becomes 100 × 50 and starts at x = -25, losing 25 on each side.
        const QRectF target((kSide - size.width()) / 2, (kSide - size.height()) / 2, size.width(), size.height());
        painter.drawImage(target, m_picture);
    } else if (m_loading) {
        painter.fillRect(box, m_accent);
        paintSpinner(painter, QRectF((kSide - 18) / 2.0, (kSide - 18) / 2.0, 18, 18), kGrey, 2);
    }
    if (!m_badge.isEmpty()) {
        // The rounded clip is meant for the picture only; the badge is drawn over it without one.
        painter.setClipping(false);
        // Red bold 9-point text; a longer label ("Full HD") gets smaller
        // type so that it stays inside the picture.
        QFont f = font();
        f.setBold(true);
        qreal points = 9;
        f.setPointSizeF(points);
        // The label adds 6 to the text width and must fit in 44, so a text wider than 38 shrinks
        // by half a point at a time. The loop ends at 6 points even if the text is still too wide,
        // which keeps it finite for any label.
        while (points > 6 && QFontMetrics(f).horizontalAdvance(m_badge) + 6 > kSide - 6) {
            points -= 0.5;
            f.setPointSizeF(points);
        }
        painter.setFont(f);
        const QFontMetrics metrics(f);
        const QSize size(metrics.horizontalAdvance(m_badge) + 6, metrics.height());
        // Anchored 3 pixels from the right and bottom edges, growing to the left: a text 20 wide
        // gives a label 26 wide that starts at x = 21.
        const QRectF label(kSide - 3 - size.width(), kSide - 3 - size.height(), size.width(), size.height());
        painter.setPen(QPen(kRed, 1));
        painter.setBrush(QColor::fromRgba(0xCC000000));
        painter.drawRoundedRect(label, 3, 3);
        painter.setPen(kRed);
        painter.drawText(label, Qt::AlignCenter, m_badge);
    }
}

// ---- LocalExportProgressBar -------------------------------------------------

class LocalExportProgressBar::Bar : public QWidget {
public:
    Bar(double fraction, QWidget* parent) : QWidget(parent), m_fraction(fraction)
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only a bar without a known fraction moves, so only that one needs ticks. The test is the
        // same as in isIndeterminate() and as the branch in paintEvent.
        if (m_fraction <= 0) {
            SharedTicker::progress().join(this);
            connect(&SharedTicker::progress(), &SharedTicker::tick, this, qOverload<>(&QWidget::update));
        }
    }
    ~Bar() override { SharedTicker::progress().leave(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0x80000000));
        const QRectF track = rect();
        painter.drawRoundedRect(track, 2, 2);
        painter.setBrush(QColor::fromRgba(0xFF2E90FA));
        if (m_fraction > 0) {
            painter.drawRoundedRect(QRectF(0, 0, track.width() * m_fraction, track.height()), 2, 2);
            return;
        }
        // One pass takes 1200 ms. The runner is a third of the track, begins just outside the left
        // edge and ends just outside the right one: on a 300-pixel track at half time it starts at
        // 400 * 0.5 - 100 = 100, the exact middle. The clip hides the parts outside the track.
        const double phase = double(Clock::instance().monotonicMs() % 1200) / 1200.0;
        const double runner = track.width() / 3;
        painter.setClipRect(track);
        painter.drawRoundedRect(QRectF((track.width() + runner) * phase - runner, 0, runner, track.height()), 2, 2);
    }

private:
    double m_fraction;
};

// The bar gets the clamped progress once and has no setter, so a new value needs a new widget.
// m_batch stays null when the batch label is blank; callers of batchLine() must expect that.
LocalExportProgressBar::LocalExportProgressBar(const ApplyQueueRowUi& row, QWidget* parent)
    : QWidget(parent), m_fraction(ApplyQueueRowUi::clampedProgress(row.progress))
{
    setObjectName(QStringLiteral("localExportProgressBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::xxs);
    column->addWidget(new Bar(m_fraction, this));
    const QString batch = trimmedOr(row.batchLabel);
    if (!batch.isEmpty()) {
        m_batch = new ElidedTextLabel(batch, 1, this);
        m_batch->setPointSize(10);
        m_batch->setColor(kGrey);
        column->addWidget(m_batch);
    }
}

LocalExportProgressBar::~LocalExportProgressBar() = default;

// ---- rules ------------------------------------------------------------------

bool ApplyQueueRowTile::showBadgeOnThumb(const ApplyQueueRowUi& row)
{
    // True for an export of any kind with a badge text. buildTitleRow uses the same rule in the
    // negative, so a badge appears either on the picture or beside the title, not in both places.
    return row.exportKind && !blank(row.titleBadgeText);
}

bool ApplyQueueRowTile::preferExportResultFileThumb(const ApplyQueueRowUi& row)
{
    return row.exportKind && row.phase == ApplyQueueRowPhase::success && !blank(row.thumbFilePath);
}

bool ApplyQueueRowTile::showExportSuccessFolderActions(const ApplyQueueRowUi& row)
{
    // Decides the folder button and also the middle elision of the subtitle. Code that relies on
    // it may dereference exportFolderPathOverride, since a blank one gives false.
    return row.phase == ApplyQueueRowPhase::success && row.exportKind && !blank(row.exportFolderPathOverride);
}

bool ApplyQueueRowTile::showLocalProgressBar(const ApplyQueueRowUi& row)
{
    // An absent exportKind never equals a kind, so rows that are not exports give false here.
    return row.exportKind == ExportJobKind::local && row.phase == ApplyQueueRowPhase::localExporting;
}

bool ApplyQueueRowTile::showServerProgressBar(const ApplyQueueRowUi& row)
{
    // Only local exports are ruled out; rows without an exportKind pass. A processing row then
    // always gets the bar, while a queued one needs both its start and its end time, as either
    // alone gives no span to measure against.
    if (row.exportKind == ExportJobKind::local)
        return false;
    return row.phase == ApplyQueueRowPhase::processing ||
           (row.phase == ApplyQueueRowPhase::queuedWaitingServer && row.progressStartedAt && row.estimatedEndAt);
}

// The row's id is the key looked up in the tracker's process states, so ids with the two local
// prefixes are excluded, as are local exports and rows in any other tab or phase. A true result
// only allows following; the tracker may still have no state for the id.
bool ApplyQueueRowTile::useLiveAddonProcessState(const ApplyQueueRowUi& row)
{
    return row.exportKind != ExportJobKind::local && !row.id.startsWith(QStringLiteral("preview_")) &&
           !row.id.startsWith(QStringLiteral("local_export_")) && row.tab == ApplyQueueTab::processing &&
           (row.phase == ApplyQueueRowPhase::processing || row.phase == ApplyQueueRowPhase::queuedWaitingServer);
}

// The order of the tests is the priority. A finished export shows its own result file. Other
// exports and finished rows prefer the network picture, with the file as fallback. Any other row
// prefers its file: a processing row that is no export and has both sources shows the file and
// ignores the address.
RowThumbChoice ApplyQueueRowTile::thumbChoice(const ApplyQueueRowUi& row)
{
    const QString path = trimmedOr(row.thumbFilePath);
    const QString address = trimmedOr(row.thumbNetworkUrl);
    using Kind = RowThumbChoice::Kind;
    if (preferExportResultFileThumb(row) && !path.isEmpty())
        return {Kind::file, path, {}};
    if (!address.isEmpty() &&
        (row.exportKind || (row.tab == ApplyQueueTab::success && row.phase == ApplyQueueRowPhase::success)))
        return {Kind::network, address, path};
    // Without a file the address is used with no fallback, and with neither source the default
    // choice is the placeholder.
    if (path.isEmpty())
        return address.isEmpty() ? RowThumbChoice{} : RowThumbChoice{Kind::network, address, {}};
    return {Kind::file, path, {}};
}

// Picks the status text for the phase. While waiting or processing, an empty status label becomes
// a general text, or an empty string if the end is known and the text is not that of a waiting
// local export; buildStaticColumn then hands the end time to AddonEtaSubtitle.
QString ApplyQueueRowTile::baseSubtitle(const ApplyQueueRowUi& row)
{
    const Translations& tr = t();
    const QString subtitle = trimmedOr(row.statusLabel);
    switch (row.phase) {
    case ApplyQueueRowPhase::queuedWaitingServer:
        if (!subtitle.isEmpty())
            return subtitle;
        if (row.exportKind == ExportJobKind::local)
            return tr.general().exportStatusWaitingLocal();
        return row.estimatedEndAt ? QString() : tr.addons().imageStripWaiting();
    case ApplyQueueRowPhase::processing:
        if (!subtitle.isEmpty())
            return subtitle;
        return row.estimatedEndAt ? QString() : tr.addons().imageStripProcessing();
    case ApplyQueueRowPhase::localQueued:
        // The status label is ignored in this phase: only the queue note counts, even if it is
        // present but empty.
        return row.queueNote ? *row.queueNote : t().addons().queueNotSent();
    case ApplyQueueRowPhase::localExporting:
        return subtitle.isEmpty() ? tr.general().exportStatusDownloading() : subtitle;
    case ApplyQueueRowPhase::success:
        // Here and for failed rows the test is for presence, not for content: a label that is set
        // but empty is shown as empty, and the text is not trimmed, so its line breaks stay for
        // subtitleMaxLines.
        return row.statusLabel ? *row.statusLabel : tr.addons().completed();
    case ApplyQueueRowPhase::failed:
        return row.errorMessage ? *row.errorMessage : tr.general().taskManagerCardFailed();
    case ApplyQueueRowPhase::queuedInactive:
        break;
    }
    return subtitle;
}

// A finished row gets three lines only if it has a badge and its status label really contains a
// line break; a long label on one line is elided instead.
int ApplyQueueRowTile::subtitleMaxLines(const ApplyQueueRowUi& row)
{
    if (row.phase == ApplyQueueRowPhase::localQueued)
        return 2;
    if (row.phase == ApplyQueueRowPhase::success && !blank(row.titleBadgeText) && row.statusLabel &&
        row.statusLabel->contains(QLatin1Char('\n')))
        return 3;
    return 1;
}

QColor ApplyQueueRowTile::subtitleColor(const ApplyQueueRowUi& row)
{
    if (row.phase == ApplyQueueRowPhase::failed)
        return kRed;
    if (row.phase == ApplyQueueRowPhase::localQueued && !blank(row.titleBadgeText))
        return kOrange;
    return kGrey;
}

// ---- ApplyQueueRowTile ------------------------------------------------------

ApplyQueueRowTile::ApplyQueueRowTile(ApplyQueueRowUi row, ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_row(std::move(row))
{
    setObjectName(QStringLiteral("applyQueueRowTile"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(ZLayoutMetrics::rowInset());
    line->setSpacing(ZLayoutMetrics::itemGap);

    // Dereferencing titleBadgeText is covered by showBadgeOnThumb, which is false when it is
    // absent.
    m_thumb = new ApplyQueueRowThumb(thumbChoice(m_row), m_row.accentColor,
                                     showBadgeOnThumb(m_row) ? m_row.titleBadgeText->trimmed() : QString(), this);
    line->addWidget(m_thumb, 0, Qt::AlignTop);

    auto* columnHolder = new QWidget(this);
    m_column = new QVBoxLayout(columnHolder);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    line->addWidget(columnHolder, 1);
    // Needs m_column, and must come before the subtitle and the progress are added: the column's
    // order is the order of these calls.
    buildTitleRow();

    if (showExportSuccessFolderActions(m_row)) {
        auto* button = new FolderButton(this);
        button->setToolTip(t().general().exportOpenFolder());
        const QString folder = m_row.exportFolderPathOverride->trimmed();
        connect(button, &QAbstractButton::clicked, this, [this, folder] {
            // The folder is copied into the click handler and from there into the coroutine's
            // parameter, so it stays valid until the opening has finished, after the handler has
            // returned.
            m_scope.launch([](QString path) -> QCoro::Task<> {
                auto opening = openExportFolder(path);
                co_await opening;
            }(folder));
        });
        m_openFolder = button;
        line->addWidget(button, 0, Qt::AlignVCenter);
    }

    // followTracker has to run first because it sets m_liveState, which selects the builder below.
    // A row that may be live but has no tracker or no state yet still gets the static column.
    if (useLiveAddonProcessState(m_row))
        followTracker(container);
    if (m_liveState)
        rebuildLive();
    else
        buildStaticColumn();
}

ApplyQueueRowTile::~ApplyQueueRowTile() = default;

// The labels are created without a parent; adding titleRow to the column gives them columnHolder
// as parent and owner. The title has the stretch, so it gives way and is elided while the badge
// keeps its size.
void ApplyQueueRowTile::buildTitleRow()
{
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(ZSpacing::xs);
    m_title = new ElidedTextLabel(m_row.title, 1);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setPointSize(12);
    m_title->setColor(kTitle);
    titleRow->addWidget(m_title, 1);
    const QString badge = trimmedOr(m_row.titleBadgeText);
    if (!badge.isEmpty() && !showBadgeOnThumb(m_row)) {
        m_badge = new TitleBadge(badge);
        titleRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    m_column->addLayout(titleRow);
    m_column->addSpacing(ZSpacing::xxs);
}

// Takes over the given widget and deletes the former one, so no pointer to an old subtitle may be
// kept. A replacement takes the old place in the column; the first one is appended, so it must be
// set before any progress widget.
void ApplyQueueRowTile::setSubtitle(QWidget* subtitle)
{
    if (m_subtitle) {
        m_column->replaceWidget(m_subtitle, subtitle);
        delete m_subtitle;
    } else {
        m_column->addWidget(subtitle);
    }
    m_subtitle = subtitle;
}

// Fills the column from the row's own values, once. At most one of the two progress displays is
// made, since the server rule excludes the local exports that the first one requires.
void ApplyQueueRowTile::buildStaticColumn()
{
    const QColor colour = subtitleColor(m_row);
    if (m_row.estimatedEndAt &&
        (m_row.phase == ApplyQueueRowPhase::queuedWaitingServer || m_row.phase == ApplyQueueRowPhase::processing)) {
        setSubtitle(new AddonEtaSubtitle(baseSubtitle(m_row), *m_row.estimatedEndAt, colour));
    } else {
        auto* label = new ElidedTextLabel(baseSubtitle(m_row), subtitleMaxLines(m_row));
        label->setColor(colour);
        if (showExportSuccessFolderActions(m_row)) {
            // "Saved to: <folder>": the folder's own name is at its end.
            label->setElideMode(Qt::ElideMiddle);
            label->setToolTip(label->text());
        }
        setSubtitle(label);
    }
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));

    if (showLocalProgressBar(m_row)) {
        m_column->addSpacing(ZSpacing::xs);
        m_localProgress = new LocalExportProgressBar(m_row);
        m_column->addWidget(m_localProgress);
    } else if (showServerProgressBar(m_row)) {
        AddonServerEtaProgressInputs inputs{.progressKey = m_row.id,
                                            .serverProgressFraction = m_row.progress,
                                            .progressStartAt = m_row.progressStartedAt,
                                            .progressEndAt = m_row.estimatedEndAt};
        setServerProgress(true, &inputs);
    }
}

// `inputs` must not be null when `shown` is true and is not read otherwise. An existing bar is
// updated in place and keeps its position; hiding deletes it, so a later call builds a new one.
void ApplyQueueRowTile::setServerProgress(bool shown, const AddonServerEtaProgressInputs* inputs)
{
    if (!shown) {
        delete m_serverProgress;
        m_serverProgress = nullptr;
        return;
    }
    if (m_serverProgress) {
        m_serverProgress->setInputs(*inputs);
        return;
    }
    m_column->addSpacing(ZSpacing::xs);
    m_serverProgress = AddonServerEtaProgress::fromInputs(*inputs, true);
    m_column->addWidget(m_serverProgress);
}

// Finds the row's process state and watches the tracker's map for a replacement. With no tracker
// it returns at once and the row stays static for good.
void ApplyQueueRowTile::followTracker(ServiceContainer& container)
{
    AddonProcessManagementController* tracker = AddonProcessManagementController::existingIn(container);
    if (!tracker)
        return;
    m_tracker = tracker;
    m_liveState = tracker->processStates.value(m_row.id);
    connect(&tracker->processStates, &ObservableBase::changed, this, [this] {
        if (!m_tracker)
            return;
        const ProcessStatePtr state = m_tracker->processStates.value(m_row.id);
        // The map reports changes of other processes as well. Comparing the pointers leaves those
        // out; changes inside the same state arrive through m_stateConnection instead.
        if (state == m_liveState)
            return;
        // No state now: the row's own values (the task manager rebuilds anyway).
        disconnect(m_stateConnection);
        // This is a raw pointer used only for comparison. Clearing it makes rebuildLive connect
        // again even if a later state happens to be allocated at the address of one already
        // released.
        m_connectedState = nullptr;
        m_liveState = state;
        if (m_liveState)
            rebuildLive();
    });
}

// Runs from the constructor, when the map holds another state, and on each change of the followed
// state, so it has to be cheap and repeatable: it reconnects, rebuilds the subtitle and creates
// the bar only where needed.
void ApplyQueueRowTile::rebuildLive()
{
    if (!m_liveState)
        return;
    // Every report of the process comes here: the connection is made again
    // only for another state.
    if (m_connectedState != m_liveState.get()) {
        disconnect(m_stateConnection);
        m_stateConnection = connect(m_liveState.get(), &ProcessState::changed, this, [this] { rebuildLive(); });
        m_connectedState = m_liveState.get();
    }
    const ProcessState& state = *m_liveState;
    const AddonServerEtaProgressInputs inputs = AddonServerEtaProgressInputs::fromProcessState(m_row.id, state);
    // The subtitle depends on the phase, the end and the ending only: a
    // progress report alone leaves it standing.
    const LiveSubtitleSignature signature{int(state.addonProgressDisplayPhase()),
                                          state.serverEstimatedEndAt.value().value_or(QDateTime()),
                                          state.terminalStatus.value().value_or(QString())};
    // A missing subtitle forces a build whatever the signature says, as on the first run from the
    // constructor.
    if (signature != m_liveSubtitleSignature || !m_subtitle) {
        m_liveSubtitleSignature = signature;
        setSubtitle(AddonServerEtaProgressInputs::buildLiveSubtitle(state));
        m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    }
    // A state with no fraction yet and only one of its two times has nothing to draw, so the bar
    // is removed until more arrives.
    const bool shown = inputs.holdAtNearlyDone || inputs.serverProgressFraction > 0 ||
                       (inputs.progressStartAt && inputs.progressEndAt);
    setServerProgress(shown, &inputs);
}

// Gives an empty string when there is no subtitle or when it is a widget other than an
// ElidedTextLabel, so an empty result does not prove that nothing is shown.
QString ApplyQueueRowTile::subtitleText() const
{
    if (auto* label = qobject_cast<ElidedTextLabel*>(m_subtitle))
        return label->text();
    return {};
}

} // namespace zarvi
