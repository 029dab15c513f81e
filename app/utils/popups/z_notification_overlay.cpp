#include "utils/popups/z_notification_overlay.h"

#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace zarvi {

namespace {

QString iconFor(ZNotificationKind kind)
{
    switch (kind) {
    case ZNotificationKind::success:
        return QStringLiteral(":/zarvi/icons/success-icon.svg");
    case ZNotificationKind::warning:
    case ZNotificationKind::error:
        return QStringLiteral(":/zarvi/icons/warning-icon.svg");
    case ZNotificationKind::info:
        return QStringLiteral(":/zarvi/icons/info-icon.svg");
    case ZNotificationKind::toast:
        break;
    }
    return {};
}

QLabel* textLabel(const QString& text, const ZTextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    return label;
}

QLabel* iconLabel(const QString& path, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(ZSvgIcon::pixmap(path, QSize(size, size), Qt::white, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

// The white close cross, 24 px, without margins.
class CloseButton final : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 36));
            p.drawEllipse(rect());
        }
        ZSvgIcon::paint(p, QStringLiteral(":/zarvi/icons/close-icon.svg"), QRectF(3, 3, 18, 18), Qt::white);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

} // namespace

ZNotificationItem::ZNotificationItem(const ZNotificationModel& model, QWidget* parent)
    : QWidget(parent),
      m_id(model.id),
      m_toast(model.isToast),
      m_background(model.background),
      m_duration(model.durationMs),
      m_slide(new ZClockAnimation(kSlideMs, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const ZTextTheme& text = zText();
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    if (m_toast) {
        row->setContentsMargins(kShadow + 24, kShadow + 16, kShadow + 24, kShadow + 16);
        QLabel* label = textLabel(model.message, text.labelLarge.withColor(Qt::white).withSize(14), this);
        label->setAlignment(Qt::AlignCenter);
        row->addWidget(label);
    } else {
        row->setContentsMargins(kShadow + 20, kShadow + 16, kShadow + 8, kShadow + 16);
        const bool success = model.kind == ZNotificationKind::success;
        auto* iconBox = new QVBoxLayout;
        iconBox->setContentsMargins(0, 2, 0, 0); // the icon sits 2 px lower
        iconBox->addWidget(iconLabel(iconFor(model.kind), 20, this));
        iconBox->addStretch(1);
        row->addLayout(iconBox);
        row->addSpacing(success ? 8 : 12);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 0);
        const ZTextStyle titleStyle =
            (success ? text.titleMedium.withWeight(600) : text.titleLarge).withColor(Qt::white);
        QLabel* title = textLabel(model.title, titleStyle, this);
        title->setObjectName(QStringLiteral("title"));
        column->addWidget(title);
        if (model.messageWidget) {
            column->addSpacing(4);
            model.messageWidget->setParent(this);
            column->addWidget(model.messageWidget);
        } else if (!model.message.isEmpty()) {
            if (success)
                column->addSpacing(4);
            QLabel* message = textLabel(model.message, text.bodySmall.withColor(Qt::white), this);
            message->setObjectName(QStringLiteral("message"));
            column->addWidget(message);
        }
        column->addStretch(1);
        row->addLayout(column, 1);
        row->addSpacing(12);
        auto* closeBox = new QVBoxLayout;
        auto* close = new CloseButton(this);
        m_close = close;
        closeBox->addWidget(close);
        closeBox->addStretch(1);
        row->addLayout(closeBox);
        connect(close, &QAbstractButton::clicked, this, [this] { slideOut(); });
    }
    // As narrow as the content allows, at most 400 for the box: the texts'
    // one-line widths decide, wrapped labels alone would shrink to a word.
    int textWidth = 0;
    for (QLabel* label : findChildren<QLabel*>())
        if (label->wordWrap())
            textWidth = std::max(textWidth, label->fontMetrics().horizontalAdvance(label->text()) + 2);
    for (QLabel* label : findChildren<QLabel*>())
        label->setMinimumWidth(0);
    int chrome = row->contentsMargins().left() + row->contentsMargins().right();
    if (!m_toast)
        chrome += 20 + (model.kind == ZNotificationKind::success ? 8 : 12) + 12 + 24;
    int width = chrome + textWidth;
    if (model.messageWidget)
        width = std::max(width, chrome + model.messageWidget->sizeHint().width());
    setFixedWidth(std::min(width, kMaxWidth + 2 * kShadow));
    setFixedHeight(row->hasHeightForWidth() ? row->totalHeightForWidth(this->width()) : row->sizeHint().height());
    connect(m_slide, &ZClockAnimation::valueChanged, this, [this] { emit slideChanged(); });
}

ZNotificationItem::~ZNotificationItem() = default;

QRect ZNotificationItem::boxRect() const
{
    return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

qreal ZNotificationItem::shown() const
{
    return m_slide->curved();
}

void ZNotificationItem::start()
{
    if (m_started)
        return;
    m_started = true;
    m_slide->forward();
    QPointer<ZNotificationItem> self(this);
    m_autoHide = Clock::instance().start(m_duration, this, [self] {
        if (self)
            self->slideOut();
    });
}

void ZNotificationItem::slideOut()
{
    if (m_hiding)
        return;
    m_hiding = true;
    m_autoHide.reset();
    const QString id = m_id;
    m_slide->reverse([id] {
        // The model may have left already (pushed out, replaced); then nothing changes.
        ZLoaders::hide(id);
    });
}

void ZNotificationItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    // Black at 20 %, 4 down, blurred over 10: a few widening translucent rings.
    for (int i = kShadow; i > 0; i -= 2) {
        QColor shade(0, 0, 0, int(51.0 * (1.0 - qreal(i) / (kShadow + 1)) / 3.0));
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(-i / 2.0, -i / 2.0 + 4, i / 2.0, i / 2.0 + 4), kRadius + i / 2.0,
                            kRadius + i / 2.0);
        p.fillPath(ring, shade);
    }
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    p.fillPath(path, m_background);
}

ZNotificationOverlay::ZNotificationOverlay(Navigator* navigator, const ObservableList<ZNotificationModel>& list)
    : QObject(navigator),
      m_navigator(navigator),
      m_navigatorObject(navigator),
      m_list(list),
      m_snack(new QWidget(navigator)),
      m_toast(new QWidget(navigator))
{
    for (QWidget* column : {m_snack, m_toast}) {
        column->setAttribute(Qt::WA_TranslucentBackground);
        column->installEventFilter(this);
        column->hide();
    }
    m_snack->setObjectName(QStringLiteral("ZNotificationSnackColumn"));
    m_toast->setObjectName(QStringLiteral("ZNotificationToastColumn"));
    navigator->installEventFilter(this);
    connect(navigator, &Navigator::stackChanged, this, &ZNotificationOverlay::relayout);
    connect(&list, &ObservableBase::changed, this, &ZNotificationOverlay::sync);
    sync();
}

ZNotificationOverlay::~ZNotificationOverlay() = default;

QList<ZNotificationItem*> ZNotificationOverlay::items() const
{
    QList<ZNotificationItem*> result;
    for (const ZNotificationModel& model : m_list)
        if (ZNotificationItem* item = m_items.value(model.id))
            result.append(item);
    return result;
}

void ZNotificationOverlay::sync()
{
    QSet<QString> live;
    for (const ZNotificationModel& model : m_list)
        live.insert(model.id);
    // Items whose model left go at once, without animation.
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (!live.contains(it.key())) {
            it.value()->setVisible(false);
            it.value()->deleteLater();
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    QList<ZNotificationItem*> fresh;
    for (const ZNotificationModel& model : m_list) {
        if (m_items.contains(model.id))
            continue;
        auto* item = new ZNotificationItem(model, model.isToast ? m_toast : m_snack);
        connect(item, &ZNotificationItem::slideChanged, this, &ZNotificationOverlay::relayout);
        m_items.insert(model.id, item);
        item->show();
        fresh.append(item);
    }
    relayout();
    for (ZNotificationItem* item : fresh)
        item->start();
}

void ZNotificationOverlay::layoutColumn(QWidget* column, bool toasts)
{
    QList<ZNotificationItem*> items;
    for (ZNotificationItem* item : this->items())
        if (item->isToast() == toasts)
            items.append(item);
    if (items.isEmpty() || !m_navigator) {
        column->hide();
        return;
    }
    const QRect area = m_navigator->rect();
    int content = 0;
    int widest = 0;
    for (ZNotificationItem* item : items) {
        content += item->height() - 2 * ZNotificationItem::kShadow + kGap;
        widest = std::max(widest, item->width());
    }
    const int shadow = ZNotificationItem::kShadow;
    const int visible = std::min(content, kMaxHeight);
    int& scroll = m_scroll[column];
    scroll = std::clamp(scroll, 0, std::max(0, content - visible));
    // The column reaches to the window's edges so items slide out past them.
    QRect geometry;
    if (toasts) {
        const int width = std::max(widest, 1);
        geometry = QRect((area.width() - width) / 2, area.height() - kEdge - visible - shadow, width,
                         visible + kEdge + shadow);
    } else {
        const int width = kColumnWidth + kEdge + shadow;
        geometry =
            QRect(area.width() - width, area.height() - kEdge - visible - shadow, width, visible + kEdge + shadow);
    }
    column->setGeometry(geometry);
    // Newest lowest: lay out from the bottom up.
    int bottom = geometry.height() - kEdge + scroll; // where the last item's box ends
    QRegion mask;
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        ZNotificationItem* item = *it;
        bottom -= kGap;
        const int boxHeight = item->height() - 2 * shadow;
        const int top = bottom - boxHeight;
        int x;
        int y = top - shadow;
        const qreal off = 1.0 - item->shown();
        if (toasts) {
            x = (geometry.width() - item->width()) / 2;
            y += int(off * 1.2 * boxHeight + 0.5);
        } else {
            x = geometry.width() - kEdge - item->width() + shadow;
            x += int(off * item->width() + 0.5);
        }
        item->move(x, y);
        const QRect box = QRect(QPoint(x, y), item->size()).adjusted(shadow, shadow, -shadow, -shadow);
        mask += box.intersected(QRect(0, geometry.height() - kEdge - visible, geometry.width(), visible));
        bottom = top;
    }
    column->setMask(mask.isEmpty() ? QRegion(0, 0, 1, 1) : mask);
    column->show();
    column->raise();
}

void ZNotificationOverlay::relayout()
{
    layoutColumn(m_snack, false);
    layoutColumn(m_toast, true);
}

bool ZNotificationOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_navigatorObject && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        relayout();
    if ((watched == m_snack || watched == m_toast) && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        m_scroll[static_cast<QWidget*>(watched)] += wheel->angleDelta().y() / 4;
        relayout();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zarvi
