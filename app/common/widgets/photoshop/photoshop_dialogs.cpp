/*
 * Shows two dialogs about the external image editor by way of the application's popups. The
 * not-found dialog passes its texts, widths and callbacks to ZFullScreenLoader and leaves the main
 * action to the installed hook. The automation dialog builds its own panel, pushes it on the
 * navigator as a modal and suspends its coroutine until that modal has a result. In both, the
 * navigator is checked before any widget is made.
 */
#include "common/widgets/photoshop/photoshop_dialogs.h"

#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "core/navigator.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_popup_dialog.h"
#include "utils/popups/z_popup_internal.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace zarvi {
namespace {

// The editor's icon, drawn at a size (the dialog's badge).
class EditorIconWidget final : public QWidget {
public:
    EditorIconWidget(int size, QWidget* parent = nullptr) : QWidget(parent), m_size(size)
    {
        setObjectName(QStringLiteral("photoshopDialogIcon"));
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fetched at each paint for the current pixel ratio, so a move to another screen gets a
        // matching pixmap; PhotoshopIcon caches them.
        p.drawPixmap(0, 0, PhotoshopIcon::pixmap(m_size, devicePixelRatioF()));
    }

private:
    int m_size;
};

// A flat text button of an alert dialog.
class AlertTextButton final : public QAbstractButton {
public:
    AlertTextButton(const QString& text, const QColor& color, int weight, QWidget* parent)
        : QAbstractButton(parent), m_color(color)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFont(ZAppTheme::font(14, weight));
        setFixedHeight(40);
    }
    // The text gets 12 on each side: 60 wide becomes 84 x 40. The minimum is the same size, so the
    // row cannot squeeze the text.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 24, 40}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 8, 8);
            QColor wash = m_color;
            // The wash is the text colour at an alpha of 40 out of 255 (about 16 %) while pressed
            // and 24 (about 9 %) while hovered.
            wash.setAlpha(isDown() ? 40 : 24);
            p.fillPath(path, wash);
        }
        p.setPen(m_color);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
};

} // namespace

PhotoshopDialogHooks& PhotoshopNotFoundDialog::hooks()
{
    // Created at the first call and shared by all callers; the reference lets the installer assign
    // to it.
    static PhotoshopDialogHooks installed;
    return installed;
}

void PhotoshopNotFoundDialog::show(Navigator* context)
{
    if (!popups::contextOr(context))
        return;
    const auto& errors = t().error().photoshop();
    ZPopupDialogOptions options;
    options.context = context;
    options.routeName = QString::fromLatin1(kRouteName);
    options.primaryWidth = kSetUpWidth;
    options.secondaryText = errors.later();
    options.secondaryWidth = kLaterWidth;
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { ZFullScreenLoader::closeDialog(dialog); };
    ZFullScreenLoader::openPopupDialog(
        new EditorIconWidget(kIconSize),
        [](const ZDialogRef& dialog) {
            // The dialog closes first, so whatever the hook opens does not stand over it. The hook
            // is read at the click, so one installed after the dialog opened still counts.
            ZFullScreenLoader::closeDialog(dialog);
            if (const std::function<void()>& pick = hooks().pickInstallDir)
                pick();
        },
        errors.setup_now(), errors.not_found_dialog_content(), errors.not_found_dialog_title(), options);
}

QCoro::Task<> PhotoshopAutomationDialog::showDenied(Navigator* context)
{
    // A guarded pointer, since the button handlers use it later, when the navigator may already be
    // gone.
    QPointer<Navigator> navigator = popups::contextOr(context);
    if (!navigator)
        co_return;
    const auto& errors = t().error().photoshop();
    const ZPalette& pal = zPalette();

    auto* panel = new ZDialogPanel(kWidth);
    panel->setObjectName(QStringLiteral("PhotoshopAutomationDialogPanel"));
    QVBoxLayout* column = panel->column();
    QLabel* title = zDialogLabel(errors.automation_permission_title(), 18, 600, pal.white, panel);
    title->setObjectName(QStringLiteral("automationTitle"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(title);
    column->addSpacing(12);
    QLabel* text = zDialogLabel(errors.automation_denied(), 14, 400, ZDialogSubText::grey(), panel);
    text->setObjectName(QStringLiteral("automationText"));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(text);
    column->addSpacing(24);

    // The handlers are connected before pushModal has given the id. They share this number, which
    // is 0 until the push fills it in, and closing does nothing while it is 0 or once the
    // navigator is gone.
    auto id = std::make_shared<quint64>(0);
    auto close = [navigator, id] {
        if (navigator && *id)
            ZDialogRef(navigator, *id).close();
    };
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch takes the free width and pushes both buttons to the right.
    row->addStretch(1);
    auto* cancel = new AlertTextButton(t().general().cancel(), pal.white, 500, panel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, close);
    row->addWidget(cancel);
    auto* settings = new AlertTextButton(errors.open_automation_settings(), pal.textRed, 600, panel);
    settings->setObjectName(QStringLiteral("openAutomationSettingsButton"));
    // There are no automation settings to open on this system.
    QObject::connect(settings, &QAbstractButton::clicked, settings, close);
    row->addWidget(settings);
    column->addLayout(row);

    ModalOptions modal;
    modal.name = QString::fromLatin1(kRouteName);
    modal.kind = RouteKind::Dialog;
    modal.barrierDismissible = true;
    // An alpha of 153 out of 255 is 60 % black.
    modal.barrierColor = QColor(0, 0, 0, 153);
    modal.margins = QMargins(20, 0, 20, 0);
    *id = navigator->pushModal(panel, modal);
    // An id of 0 means that no modal was pushed, so there would be no result to wait for.
    if (!*id)
        co_return;
    // Waiting for the modal's result and not for a button also covers a close by a click on the
    // barrier.
    auto closed = navigator->result(*id);
    co_await closed;
}

} // namespace zarvi
