#include "utils/popups/z_full_screen_loader.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/button_secondary.h"
#include "common/widgets/z_loaders.h"
#include "common/widgets/z_svg_icon.h"
#include "core/navigator.h"
#include "utils/popups/z_popup_dialog.h"
#include "utils/popups/z_popup_internal.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcNotices, "zarvi.notices")
} // namespace

namespace popups {

Navigator* contextOr(Navigator* given)
{
    return given ? given : Navigator::current();
}

ModalOptions lockedModal(const QString& name, bool dismissible)
{
    ModalOptions modal;
    modal.name = name;
    modal.kind = RouteKind::Dialog;
    modal.barrierDismissible = dismissible;
    modal.barrierColor = QColor(0, 0, 0, 178);
    modal.margins = QMargins(20, 0, 20, 0);
    return modal;
}

void debug(const QString& line)
{
    qCDebug(lcNotices).noquote() << line;
}

} // namespace popups

namespace {

struct LoaderState {
    bool open = false;
    ZDialogRef route;
};

LoaderState& loaderState()
{
    static LoaderState state;
    return state;
}

// Clears the flag when the indicator's route leaves the stack by any way
// (a replaced stack, the navigator going), so a lost route never leaves a
// flag that blocks every later indicator.
QCoro::Task<> watchLoader(QPointer<Navigator> navigator, quint64 id)
{
    if (!navigator)
        co_return;
    (void)co_await navigator->result(id);
    LoaderState& state = loaderState();
    if (state.route.id() == id) {
        state.open = false;
        state.route = {};
    }
}

void openLoader(QWidget* content, const ModalOptions& options)
{
    LoaderState& state = loaderState();
    if (state.open) {
        delete content;
        return;
    }
    Navigator* navigator = Navigator::current();
    if (!navigator) {
        delete content;
        return;
    }
    state.open = true;
    const quint64 id = navigator->pushModal(content, options);
    state.route = ZDialogRef(navigator, id);
    watchLoader(navigator, id); // not awaited
}

// The three vertical dots of a menu button.
class MenuButton final : public QAbstractButton {
public:
    MenuButton(QList<ZPopupMenuEntry> entries, QWidget* parent) : QAbstractButton(parent), m_entries(std::move(entries))
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("ZPopupMenuButton"));
        connect(this, &QAbstractButton::clicked, this, [this] {
            Navigator* navigator = Navigator::current();
            if (!navigator)
                return;
            const QRect where(mapTo(navigator, QPoint(0, height())), QSize(width(), 0));
            ZFullScreenLoader::openCustomPopupMenu(where, m_entries);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(zPalette().hoverOverlay);
            p.drawEllipse(rect());
        }
        ZSvgIcon::paint(p, QStringLiteral("assets/icons/dots-vertical-icon.svg"), QRectF(rect()), zPalette().white);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QList<ZPopupMenuEntry> m_entries;
};

// One row of a popup menu.
class MenuRow final : public QAbstractButton {
public:
    MenuRow(const ZPopupMenuEntry& entry, QWidget* parent) : QAbstractButton(parent), m_entry(entry)
    {
        setText(entry.text);
        setEnabled(entry.enabled);
        setFixedHeight(40);
        setCursor(entry.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFont(zText().bodySmall.font());
    }
    QSize sizeHint() const override
    {
        const int icon = m_entry.iconPath.isEmpty() ? 0 : 18 + 10;
        return {12 + icon + fontMetrics().horizontalAdvance(text()) + 16, 40};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() && isEnabled()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 6, 6);
            p.fillPath(path, QColor(255, 255, 255, 18));
        }
        QColor color = m_entry.destructive ? zPalette().textRed : zPalette().textPrimary;
        if (!isEnabled())
            color = zPalette().iconGrey;
        int x = 12;
        if (!m_entry.iconPath.isEmpty()) {
            ZSvgIcon::paint(p, m_entry.iconPath, QRectF(x, (height() - 18) / 2.0, 18, 18), color);
            x += 28;
        }
        p.setPen(color);
        p.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    ZPopupMenuEntry m_entry;
};

class MenuPanel final : public QWidget {
public:
    explicit MenuPanel(QWidget* parent = nullptr) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("ZPopupMenu"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(6, 6, 6, 6);
        m_column->setSpacing(0);
        setMinimumWidth(120 + 12);
    }
    QVBoxLayout* column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 10, 10);
        p.fillPath(path.translated(0, 2), QColor(0, 0, 0, 70));
        p.fillPath(path, QColor::fromRgba(0xFF1C1C1F));
        p.setPen(QPen(zPalette().borderChip, 1));
        p.drawPath(path);
    }

private:
    QVBoxLayout* m_column;
};

} // namespace

// ---- ZDialogRef -------------------------------------------------------------

ZDialogRef::ZDialogRef(Navigator* navigator, quint64 id) : m_navigator(navigator), m_id(navigator ? id : 0) {}

bool ZDialogRef::isOpen() const
{
    return m_navigator && m_id != 0 && m_navigator->route(m_id).has_value();
}

bool ZDialogRef::close(const QVariant& result) const
{
    if (!isOpen())
        return false;
    return m_navigator->removeRoute(m_id, result);
}

ZDialogRef ZDialogRef::of(const QWidget* widget)
{
    Navigator* navigator = Navigator::current();
    if (!navigator || !widget)
        return {};
    const quint64 id = navigator->routeOf(widget);
    const std::optional<RouteInfo> info = navigator->route(id);
    if (!info || !info->isModal())
        return {};
    return ZDialogRef(navigator, id);
}

// ---- Common dialog ------------------------------------------------------------

ZDialogRef ZFullScreenLoader::openPopupDialog(QWidget* icon, ZDialogAction onPressPrimaryButton,
                                              const QString& primaryText, const QVariant& subText, const QString& title,
                                              ZPopupDialogOptions options)
{
    Navigator* navigator = popups::contextOr(options.context);
    if (!navigator) {
        popups::debug(QStringLiteral("[basePopupDialog] ctx is null, cannot open dialog"));
        delete icon;
        delete options.child;
        if (subText.metaType() == QMetaType::fromType<QWidget*>())
            delete subText.value<QWidget*>();
        return {};
    }
    auto* panel = new ZDialogPanel(options.width);
    panel->setObjectName(QStringLiteral("ZPopupDialogPanel"));
    QVBoxLayout* column = panel->column();
    if (icon) {
        icon->setParent(panel);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addSpacing(24);
    }
    column->addWidget(zDialogTitle(title, panel));
    column->addSpacing(8);
    if (QWidget* sub = ZDialogSubText::build(subText, panel))
        column->addWidget(sub);
    column->addSpacing(24);
    if (options.child) {
        options.child->setParent(panel);
        column->addWidget(options.child);
        column->addSpacing(24);
    }
    // The handle is known once the route exists; the buttons read it then.
    auto ref = std::make_shared<ZDialogRef>();
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    if (options.secondaryText) {
        ZDialogAction action = options.onPressSecondaryButton;
        auto* secondary = new ButtonSecondary(
            *options.secondaryText,
            [ref, action] {
                if (action)
                    action(*ref);
            },
            ButtonVariant::secondary, panel);
        secondary->setObjectName(QStringLiteral("secondaryButton"));
        secondary->setFixedButtonWidth(options.secondaryWidth);
        row->addWidget(secondary);
        row->addSpacing(16);
    }
    auto* primary = new ButtonPrimary(
        primaryText,
        [ref, action = std::move(onPressPrimaryButton)] {
            if (action)
                action(*ref);
        },
        panel);
    primary->setObjectName(QStringLiteral("primaryButton"));
    primary->setFixedButtonWidth(options.primaryWidth);
    if (options.primaryButtonColor)
        primary->setColor(*options.primaryButtonColor);
    row->addWidget(primary);
    row->addStretch(1);
    column->addLayout(row);

    ModalOptions modal;
    modal.name = options.routeName;
    modal.kind = RouteKind::Dialog;
    modal.barrierDismissible = options.barrierDismissible;
    modal.barrierColor = QColor(0, 0, 0, 153);
    modal.margins = QMargins(20, 0, 20, 0);
    const quint64 id = navigator->pushModal(panel, modal);
    *ref = ZDialogRef(navigator, id);
    return *ref;
}

QCoro::Task<QVariant> ZFullScreenLoader::basePopupDialog(QWidget* icon, ZDialogAction onPressPrimaryButton,
                                                         const QString& primaryText, const QVariant& subText,
                                                         const QString& title, ZPopupDialogOptions options)
{
    const ZDialogRef dialog =
        openPopupDialog(icon, std::move(onPressPrimaryButton), primaryText, subText, title, std::move(options));
    if (!dialog.isOpen())
        co_return QVariant();
    QPointer<Navigator> navigator = dialog.navigator();
    QVariant result = co_await navigator->result(dialog.id());
    co_return result;
}

void ZFullScreenLoader::closeDialog(const ZDialogRef& dialog, const QVariant& result)
{
    dialog.close(result);
}

// ---- Loading indicator --------------------------------------------------------

void ZFullScreenLoader::popUpCircular()
{
    if (loaderState().open)
        return;
    auto* loader = new ZCircularLoader;
    ModalOptions options;
    options.name = QStringLiteral("ZCircularLoader");
    options.kind = RouteKind::Popup;
    options.barrierDismissible = false;
    openLoader(loader, options);
}

void ZFullScreenLoader::openLoadingDialog(const QString& text)
{
    if (loaderState().open)
        return;
    auto* page = new ZAnimationLoaderWidget(text);
    page->setObjectName(QStringLiteral("ZLoadingDialog"));
    ModalOptions options;
    options.name = QStringLiteral("ZLoadingDialog");
    options.kind = RouteKind::Dialog;
    options.barrierDismissible = false;
    options.barrierColor = zPalette().scaffold; // fills the window
    options.alignment = {};
    openLoader(page, options);
}

void ZFullScreenLoader::stopLoading()
{
    LoaderState& state = loaderState();
    if (!state.open)
        return;
    // Only the indicator itself goes; a dialog opened above it stays.
    const ZDialogRef route = state.route;
    state.open = false;
    state.route = {};
    route.close();
}

ZFullScreenLoader::StopIfOwnerCloses::StopIfOwnerCloses(std::shared_ptr<CancelToken> owner)
    : m_owner(std::move(owner)), m_route(loaderState().open ? loaderState().route.id() : 0)
{
}

ZFullScreenLoader::StopIfOwnerCloses::~StopIfOwnerCloses()
{
    const LoaderState& state = loaderState();
    if (m_route != 0 && m_owner && m_owner->isCancelled() && state.open && state.route.id() == m_route)
        stopLoading();
}

bool ZFullScreenLoader::isLoaderOpen()
{
    return loaderState().open;
}

ZDialogRef ZFullScreenLoader::loader()
{
    return loaderState().route;
}

// ---- Menus --------------------------------------------------------------------

QWidget* ZFullScreenLoader::customPopupMenu(QList<ZPopupMenuEntry> entries, QWidget* parent)
{
    return new MenuButton(std::move(entries), parent);
}

ZDialogRef ZFullScreenLoader::openCustomPopupMenu(const QRect& position, QList<ZPopupMenuEntry> entries)
{
    Navigator* navigator = Navigator::current();
    if (!navigator)
        return {};
    auto* panel = new MenuPanel;
    auto ref = std::make_shared<ZDialogRef>();
    for (const ZPopupMenuEntry& entry : entries) {
        auto* row = new MenuRow(entry, panel);
        panel->column()->addWidget(row);
        if (entry.dividerAfter) {
            auto* line = new QWidget(panel);
            line->setFixedHeight(1);
            line->setAutoFillBackground(true);
            QPalette colours = line->palette();
            colours.setColor(QPalette::Window, zPalette().borderChip);
            line->setPalette(colours);
            panel->column()->addSpacing(4);
            panel->column()->addWidget(line);
            panel->column()->addSpacing(4);
        }
        QObject::connect(row, &QAbstractButton::clicked, row, [ref, tap = entry.onTap] {
            ref->close();
            if (tap)
                tap();
        });
    }
    panel->adjustSize();
    const QSize size = panel->sizeHint().expandedTo(panel->minimumSize());
    // Below the anchor, kept inside the window.
    const QRect area = navigator->rect();
    int x = std::clamp(position.left(), 8, std::max(8, area.width() - size.width() - 8));
    int y = position.bottom() + 1;
    if (y + size.height() > area.height() - 8)
        y = std::max(8, position.top() - size.height());
    ModalOptions options;
    options.name = QStringLiteral("ZPopupMenu");
    options.kind = RouteKind::Popup;
    options.barrierDismissible = true;
    options.barrierColor = Qt::transparent;
    options.alignment = Qt::AlignLeft | Qt::AlignTop;
    options.margins = QMargins(x, y, 0, 0);
    const quint64 id = navigator->pushModal(panel, options);
    *ref = ZDialogRef(navigator, id);
    return *ref;
}

void ZFullScreenLoader::resetForTests()
{
    loaderState() = LoaderState{};
    popups::resetStorageDialog();
    popups::resetMaintenanceDialog();
}

} // namespace zarvi
