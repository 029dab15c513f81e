// The saved-images storage dialogs and the saved-images delete confirmation.
#include "common/widgets/button_primary.h"
#include "common/widgets/z_svg_icon.h"
#include "core/exception_text.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "utils/popups/work_activity.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_popup_dialog.h"
#include "utils/popups/z_popup_internal.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvi {

namespace {

bool g_storageDialogOpen = false;
quint64 g_storageGeneration = 0;

// Pushes the dialog on `navigator`, else on the application's navigator;
// 0 when neither takes it.
quint64 pushWithFallback(Navigator* navigator, QWidget* panel, const ModalOptions& modal, Navigator** used)
{
    try {
        *used = navigator;
        return navigator->pushModal(panel, modal);
    } catch (const std::exception& error) {
        popups::debug(QStringLiteral("[ZFullScreenLoader] dialog failed to open: ") + QString::fromUtf8(error.what()));
    }
    Navigator* fallback = Navigator::current();
    if (fallback && fallback != navigator) {
        try {
            *used = fallback;
            return fallback->pushModal(panel, modal);
        } catch (...) {
            // The dialog is dropped below; the cause goes to the log.
            logUnexpected(QStringLiteral("opening the dialog on the current navigator"), std::current_exception());
        }
    }
    delete panel;
    return 0;
}

// A plain flat text button ("Stay").
class FlatButton final : public QAbstractButton {
public:
    FlatButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFont(ZAppTheme::font(16, 500));
        setFixedHeight(44);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 32, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 6, 6);
            p.fillPath(path, QColor(255, 255, 255, 18));
        }
        p.setPen(zPalette().textPrimary);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

// The close cross in a dialog's corner, lit under the pointer.
class CornerClose final : public QAbstractButton {
public:
    explicit CornerClose(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("closeButton"));
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 24));
            p.drawEllipse(rect());
        }
        ZSvgIcon::paint(p, QStringLiteral("assets/icons/close-icon.svg"), QRectF(7, 7, 18, 18),
                        underMouse() ? zPalette().white : zPalette().textHint);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

// The tracker registered under `T` when it exists (one never created has no work).
template <class T>
T* existing(ServiceContainer& container)
{
    return container.hasInstance<T>() ? container.findOrNull<T>() : nullptr;
}

QCoro::Task<> continueToSavedImages(ServiceContainer& container, std::function<void()> onContinue)
{
    try {
        if (auto* exports = existing<ExportQueueActivity>(container)) {
            co_await exports->cancelAllActive();
        }
    } catch (const std::exception& error) {
        popups::debug(QStringLiteral("[ZFullScreenLoader] cancelling exports failed: ") +
                      QString::fromUtf8(error.what()));
    }
    try {
        co_await ZFullScreenLoader::cancelWorkBeforeNavigate(container);
    } catch (const std::exception& error) {
        popups::debug(QStringLiteral("[ZFullScreenLoader] cancelling work failed: ") + QString::fromUtf8(error.what()));
    }
    if (onContinue)
        onContinue();
}

} // namespace

void popups::resetStorageDialog()
{
    g_storageDialogOpen = false;
    ++g_storageGeneration;
}

bool ZFullScreenLoader::isStorageDialogOpen()
{
    return g_storageDialogOpen;
}

QCoro::Task<> ZFullScreenLoader::showStorageExceededDialog(const QString& limit, std::function<void()> onAction,
                                                           const QString& used, Navigator* context)
{
    if (g_storageDialogOpen)
        co_return;
    Navigator* navigator = popups::contextOr(context);
    if (!navigator)
        co_return;
    g_storageDialogOpen = true;
    const auto& texts = t().previewSetting();
    auto* panel = new ZDialogPanel(400);
    panel->setObjectName(QStringLiteral("ZStorageExceededDialog"));
    QVBoxLayout* column = panel->column();
    column->addWidget(new ZDialogBadge(popups::kWarningIcon, QColor::fromRgba(popups::kBrandRed), 64, panel), 0,
                      Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(zDialogTitle(texts.storageExceededTitle(), panel));
    column->addSpacing(8);
    QLabel* message = zDialogLabel(texts.storageExceededMessage({.used = used, .max = limit}), 14, 400,
                                   ZDialogSubText::grey(), panel);
    message->setObjectName(QStringLiteral("message"));
    column->addWidget(message);
    column->addSpacing(28);
    auto ref = std::make_shared<ZDialogRef>();
    auto* action = new ButtonPrimary(
        texts.storageExceededAction(),
        [ref, onAction] {
            g_storageDialogOpen = false;
            ref->close();
            if (onAction)
                onAction();
        },
        panel);
    action->setObjectName(QStringLiteral("primaryButton"));
    column->addWidget(action);

    Navigator* used_ = nullptr;
    const quint64 id = pushWithFallback(navigator, panel,
                                        popups::lockedModal(QStringLiteral("ZStorageExceededDialog"), false), &used_);
    if (id == 0) {
        g_storageDialogOpen = false;
        co_return;
    }
    *ref = ZDialogRef(used_, id);
    QPointer<Navigator> owner = used_;
    const quint64 generation = ++g_storageGeneration;
    (void)co_await owner->result(id);
    // A dialog raised again by the button's action owns the flag now.
    if (g_storageGeneration == generation)
        g_storageDialogOpen = false;
}

QCoro::Task<> ZFullScreenLoader::showManageSavedImagesDialog(ServiceContainer& container, Navigator* context,
                                                             std::function<void()> onContinue)
{
    Navigator* navigator = popups::contextOr(context);
    if (!navigator)
        co_return;
    const auto& texts = t().addons();
    auto* panel = new ZDialogPanel(440);
    panel->setObjectName(QStringLiteral("ZManageSavedImagesDialog"));
    auto ref = std::make_shared<ZDialogRef>();
    // The close control sits in the panel's top-right corner.
    auto* close = new CornerClose(panel);
    QObject::connect(close, &QAbstractButton::clicked, close, [ref] { ref->close(); });
    QVBoxLayout* column = panel->column();
    column->addWidget(new ZDialogBadge(popups::kWarningIcon, QColor::fromRgba(popups::kWarningOrange), 64, panel), 0,
                      Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(zDialogTitle(texts.manageSavedImagesTitle(), panel));
    column->addSpacing(8);
    QLabel* message = zDialogLabel(texts.manageSavedImagesMessage(), 14, 400, ZDialogSubText::grey(), panel);
    message->setObjectName(QStringLiteral("message"));
    column->addWidget(message);
    column->addSpacing(28);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* stay = new FlatButton(t().fullScreenLoader().stayButton(), panel);
    stay->setObjectName(QStringLiteral("secondaryButton"));
    QObject::connect(stay, &QAbstractButton::clicked, stay, [ref] { ref->close(); });
    auto* next = new ButtonPrimary(
        t().resetPasswordSuccessfully().continueButton(),
        [&container, ref, onContinue] {
            ref->close();
            continueToSavedImages(container, onContinue); // not awaited
        },
        panel);
    next->setObjectName(QStringLiteral("primaryButton"));
    row->addWidget(stay, 1);
    row->addWidget(next, 1);
    column->addLayout(row);
    panel->adjustSize();
    close->move(panel->width() - ZDialogPanel::kShadow - 16 - close->width(), ZDialogPanel::kShadow + 16);
    close->raise();

    Navigator* used = nullptr;
    const quint64 id = pushWithFallback(navigator, panel,
                                        popups::lockedModal(QStringLiteral("ZManageSavedImagesDialog"), true), &used);
    if (id == 0)
        co_return;
    *ref = ZDialogRef(used, id);
    QPointer<Navigator> owner = used;
    (void)co_await owner->result(id);
}

void ZFullScreenLoader::confirmDeleteSavedImagesPopup(int count, std::function<void()> onConfirm)
{
    const auto& texts = t().previewSetting();
    ZPopupDialogOptions options;
    options.routeName = QStringLiteral("ZDeleteSavedImagesDialog");
    options.secondaryText = t().general().cancel();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { dialog.close(); };
    openPopupDialog(
        new ZDialogBadge(popups::kExclamationIcon, QColor::fromRgba(popups::kBrandRed)),
        [onConfirm](const ZDialogRef& dialog) {
            dialog.close();
            if (onConfirm)
                onConfirm();
        },
        t().general().delete_(), texts.deleteImagesConfirmSubText({.count = count}), texts.deleteImagesConfirmTitle(),
        std::move(options));
}

} // namespace zarvi
