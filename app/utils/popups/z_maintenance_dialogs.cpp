// The maintenance dialog and the add-on's newer-version dialog.
#include "common/widgets/button_primary.h"
#include "common/widgets/button_secondary.h"
#include "common/widgets/z_svg_icon.h"
#include "core/navigator.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_popup_dialog.h"
#include "utils/popups/z_popup_internal.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// Handle of the current maintenance dialog, null when there is none. Opening sets it; closing,
// resetting and the end of the wait clear it.
ZDialogRef g_maintenance;

// A pill with a clock and the estimated end.
class EndChip final : public QWidget {
public:
    EndChip(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
    {
        setObjectName(QStringLiteral("maintenanceEnd"));
        // The font has to be set before the next line measures the text with it.
        setFont(ZAppTheme::font(13, 500));
        // Left margin, icon, gap and right margin add 52 to the text width, so a text 100 wide
        // gives a chip of 152 by 32. paintEvent uses the same numbers and must change along with
        // them.
        setFixedSize(fontMetrics().horizontalAdvance(text) + 14 + 16 + 8 + 14, 32);
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1 px outline inside the widget, and a radius of 16, half
        // the height, makes the ends round.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        QColor fill = QColor::fromRgba(popups::kWarningOrange);
        fill.setAlphaF(0.12);
        p.fillPath(path, fill);
        QColor edge = QColor::fromRgba(popups::kWarningOrange);
        edge.setAlphaF(0.35);
        p.setPen(QPen(edge, 1));
        p.drawPath(path);
        ZSvgIcon::paint(p, popups::kClockIcon, QRectF(14, 8, 16, 16), QColor::fromRgba(popups::kWarningOrange));
        p.setPen(QColor::fromRgba(0xFFFEC84B));
        // The text starts at 38, after margin, icon and gap, and the 14 px right margin remains
        // behind it.
        p.drawText(QRect(14 + 16 + 8, 0, width() - 38, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
};

// `text` is escaped, so a version such as "<2.0" shows as written instead of being read as a tag.
// The two colours go into the style unescaped and must be plain CSS values.
QString chip(const QString& text, const char* background, const char* color)
{
    return QStringLiteral("<span style=\"background-color:%1; color:%2; font-weight:600\">&nbsp;%3&nbsp;</span>")
        .arg(QLatin1String(background), QLatin1String(color), text.toHtmlEscaped());
}

} // namespace

// Only forgets the handle; it does not close a dialog that is still open.
void popups::resetMaintenanceDialog()
{
    g_maintenance = {};
}

QCoro::Task<> ZFullScreenLoader::openMaintenanceDialog(const MaintenanceModel& status, std::function<void()> onExit,
                                                       std::function<void()> onCheckAgain)
{
    const auto& texts = t().fullScreenLoader();
    MaintenanceDialogContent content;
    content.status = status;
    // Trimming comes before the test, so a title of blanks counts as empty and gets the default
    // text. The message is treated the same way.
    const QString title = status.title.trimmed();
    content.title = title.isEmpty() ? texts.maintenanceTitle() : title;
    const QString message = status.getLocalizedMessage(currentLanguageCode()).trimmed();
    content.message = message.isEmpty() ? texts.maintenanceDefaultMessage() : message;
    // Without an end time `endText` stays unset, and the dialog then leaves out both the chip and
    // the gap above it.
    if (const std::optional<QString> end = status.getFormattedEndTime(); end && !end->isEmpty())
        content.endText = texts.maintenanceEstimatedEnd({.time = *end});
    content.exitText = texts.maintenanceExitApp();
    content.checkAgainText = texts.maintenanceCheckAgain();
    // `status` is a reference, but it has been read and copied in full before this first await;
    // the other overload owns `content`.
    co_await openMaintenanceDialog(std::move(content), std::move(onExit), std::move(onCheckAgain));
}

QCoro::Task<> ZFullScreenLoader::openMaintenanceDialog(MaintenanceDialogContent content, std::function<void()> onExit,
                                                       std::function<void()> onCheckAgain)
{
    QPointer<Navigator> navigator = Navigator::current();
    // Returning here leaves an open loader as it is and calls neither callback.
    if (!navigator) {
        popups::debug(QStringLiteral("[MAINTENANCE_DEBUG] Cannot open maintenance dialog: context is null"));
        co_return;
    }
    // The dialog takes the loader's place.
    stopLoading();
    // One maintenance dialog at a time: a newer one replaces the old.
    if (g_maintenance.isOpen())
        g_maintenance.close();

    auto* panel = new ZDialogPanel(ZLayoutMetrics::dialogWidth);
    panel->setObjectName(QStringLiteral("ZMaintenanceDialog"));
    QVBoxLayout* column = panel->column();
    column->addWidget(new ZDialogBadge(popups::kEngineeringIcon, QColor::fromRgba(popups::kWarningOrange), 64, panel),
                      0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(zDialogTitle(content.title, panel));
    column->addSpacing(8);
    QLabel* message = zDialogLabel(content.message, 14, 400, ZDialogSubText::grey(), panel);
    message->setObjectName(QStringLiteral("message"));
    column->addWidget(message);
    if (content.endText) {
        column->addSpacing(16);
        column->addWidget(new EndChip(*content.endText, panel), 0, Qt::AlignHCenter);
    }
    column->addSpacing(28);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addStretch(1);
    // Neither button closes the dialog; each only runs its callback. It stays until
    // closeMaintenanceDialog, a newer maintenance dialog or the navigator takes it away.
    auto* exit = new ButtonSecondary(
        content.exitText,
        [onExit] {
            if (onExit)
                onExit();
        },
        ButtonVariant::secondary, panel);
    exit->setObjectName(QStringLiteral("secondaryButton"));
    exit->setFixedButtonWidth(160);
    auto* again = new ButtonPrimary(
        content.checkAgainText,
        [onCheckAgain] {
            if (onCheckAgain)
                onCheckAgain();
        },
        panel);
    again->setObjectName(QStringLiteral("primaryButton"));
    again->setFixedButtonWidth(160);
    row->addWidget(exit);
    row->addWidget(again);
    row->addStretch(1);
    column->addLayout(row);

    const quint64 id = navigator->pushModal(panel, popups::lockedModal(QStringLiteral("ZMaintenanceDialog"), false));
    // Stored before the wait begins, so the dialog can be found and closed from outside while this
    // coroutine is suspended.
    g_maintenance = ZDialogRef(navigator, id);
    (void)co_await navigator->result(id);
    // The handle may belong to a newer dialog by now. If dialog 7 was replaced by 8, the flow that
    // waited for 7 finds 8 here and must leave it alone.
    if (g_maintenance.id() == id)
        g_maintenance = {};
}

bool ZFullScreenLoader::closeMaintenanceDialog()
{
    // The handle is copied and cleared before closing, so code that runs during the close no
    // longer finds this dialog. With none open the result is false.
    const ZDialogRef dialog = g_maintenance;
    g_maintenance = {};
    return dialog.close();
}

ZDialogRef ZFullScreenLoader::maintenanceDialog()
{
    // A dialog closed by another path can leave a stale handle behind, so a null one is returned
    // unless the route is still open.
    return g_maintenance.isOpen() ? g_maintenance : ZDialogRef();
}

QString ZFullScreenLoader::supportedVersionsText(const QStringList& versions)
{
    // Matches signs and spaces at the start only. ">= 1.2.0" and "~1.3 " become "1.2.0" and, after
    // trimming, "1.3", which gives "1.2.0, 1.3".
    static const QRegularExpression signs(QStringLiteral("^[>=<\\^~ ]+"));
    QStringList cleaned;
    for (QString version : versions) {
        version.remove(signs);
        version = version.trimmed();
        if (!version.isEmpty())
            cleaned.append(version);
    }
    // When no entry has anything left, the first is returned unchanged: a list holding just ">="
    // gives ">=", and an empty list gives an empty text.
    if (cleaned.isEmpty())
        return versions.isEmpty() ? QString() : versions.first();
    return cleaned.join(QStringLiteral(", "));
}

QCoro::Task<> ZFullScreenLoader::openAddonVersionUpdateDialog(const QString& installedVersion,
                                                              std::function<void()> onUpdateNow,
                                                              const QString& supportedVersions)
{
    QPointer<Navigator> navigator = Navigator::current();
    // Without a navigator the task completes at once and `onUpdateNow` is not called.
    if (!navigator)
        co_return;
    const auto& texts = t().appUpdate();
    auto* panel = new ZDialogPanel(480);
    panel->setObjectName(QStringLiteral("ZAddonVersionUpdateDialog"));
    QVBoxLayout* column = panel->column();
    column->addWidget(new ZDialogBadge(popups::kRefreshIcon, QColor::fromRgba(popups::kBrandRed), 64, panel), 0,
                      Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(zDialogTitle(texts.addonUpdateTitle(), panel));
    column->addSpacing(12);
    auto* paragraph = new QLabel(panel);
    paragraph->setObjectName(QStringLiteral("message"));
    paragraph->setWordWrap(true);
    paragraph->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    paragraph->setTextFormat(Qt::RichText);
    paragraph->setFont(ZAppTheme::font(14, 400));
    // The translated parts are escaped here and the versions inside chip(), because the label
    // reads its text as HTML. All five values go in with one arg() call, so a "%2" within a
    // translation is not taken for a marker.
    paragraph->setText(QStringLiteral("<div style=\"line-height:150%; color:#A3A3A3\">%1%2%3%4%5</div>")
                           .arg(texts.addonUpdatePart1().toHtmlEscaped(), chip(installedVersion, "#3A3A3F", "#F5F5F5"),
                                texts.addonUpdatePart2().toHtmlEscaped(), chip(supportedVersions, "#5A1410", "#FDA29B"),
                                texts.addonUpdatePart3().toHtmlEscaped()));
    column->addWidget(paragraph);
    column->addSpacing(28);
    // The buttons need the dialog's handle, but its id exists only after pushModal. Both lambdas
    // share this initially null handle, which is filled in right after the push.
    auto ref = std::make_shared<ZDialogRef>();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* later = new ButtonSecondary(
        texts.addonUpdateLater(), [ref] { ref->close(); }, ButtonVariant::secondary, panel);
    later->setObjectName(QStringLiteral("secondaryButton"));
    auto* now = new ButtonPrimary(
        texts.addonUpdateNow(),
        [ref, onUpdateNow] {
            // The dialog closes before the update callback runs, so anything the callback opens
            // does not end up beside it on the stack.
            ref->close();
            if (onUpdateNow)
                onUpdateNow();
        },
        panel);
    now->setObjectName(QStringLiteral("primaryButton"));
    // Equal stretch factors share the row's width between the two buttons, unlike the fixed 160 px
    // ones of the maintenance dialog.
    row->addWidget(later, 1);
    row->addWidget(now, 1);
    column->addLayout(row);

    // No handle is kept outside this function, so opening this dialog does not replace an earlier
    // one. The task ends when the route does, whichever way it was closed, and the result is
    // discarded.
    const quint64 id =
        navigator->pushModal(panel, popups::lockedModal(QStringLiteral("ZAddonVersionUpdateDialog"), true));
    *ref = ZDialogRef(navigator, id);
    (void)co_await navigator->result(id);
}

} // namespace zarvi
