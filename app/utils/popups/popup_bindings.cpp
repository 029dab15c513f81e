#include "utils/popups/popup_bindings.h"

#include "core/navigator.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "utils/helpers/shell_services.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/popups/z_popup_dialog.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// The prompts of the maintenance, update and connectivity services drawn
// as the application's own notifications and dialogs.
class PopupPrompts final : public LifecyclePrompts {
public:
    bool hasOverlay() const override { return Navigator::current() != nullptr; }

    QCoro::Task<> openMaintenanceDialog(MaintenanceDialogContent content, std::function<void()> onExit,
                                        std::function<void()> onCheckAgain) override
    {
        co_await ZFullScreenLoader::openMaintenanceDialog(std::move(content), std::move(onExit),
                                                          std::move(onCheckAgain));
    }
    bool closeMaintenanceDialog() override { return ZFullScreenLoader::closeMaintenanceDialog(); }

    void openUpdateDialog(UpdateDialogContent content) override
    {
        closeUpdateDialog();
        QWidget* notes = nullptr;
        if (content.notes) {
            notes = new QWidget;
            auto* column = new QVBoxLayout(notes);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            if (content.notesHeading) {
                QLabel* heading = zDialogLabel(*content.notesHeading, 14, 600, Qt::white);
                heading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                column->addWidget(heading);
            }
            // The notes in a dark well that scrolls past 200 px.
            auto* area = new QScrollArea;
            area->setFrameShape(QFrame::NoFrame);
            area->setWidgetResizable(true);
            area->setMaximumHeight(200);
            QPalette well = area->palette();
            well.setColor(QPalette::Window, QColor::fromRgba(0xFF111113));
            area->setPalette(well);
            area->viewport()->setPalette(well);
            area->viewport()->setAutoFillBackground(true);
            QLabel* text = zDialogLabel(*content.notes, 14, 400, QColor::fromRgba(0xFFD0D0D5));
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            text->setContentsMargins(14, 12, 14, 12);
            area->setWidget(text);
            column->addWidget(area);
        }
        ZPopupDialogOptions options;
        options.routeName = QStringLiteral("ZUpdateDialog");
        options.barrierDismissible = content.barrierDismissible;
        options.child = notes;
        options.secondaryText = content.secondaryText;
        auto secondary = content.onSecondary;
        options.onPressSecondaryButton = [secondary](const ZDialogRef&) {
            if (secondary)
                secondary();
        };
        auto primary = content.onPrimary;
        m_update = ZFullScreenLoader::openPopupDialog(
            new ZDialogBadge(content.iconPath, QColor::fromRgba(0xFFD92D20)),
            [primary](const ZDialogRef&) {
                if (primary)
                    primary();
            },
            content.primaryText, content.subText, content.title, std::move(options));
    }
    void closeUpdateDialog() override
    {
        const ZDialogRef dialog = m_update;
        m_update = {};
        dialog.close();
    }

    void popUpCircular() override { ZFullScreenLoader::popUpCircular(); }
    void stopLoading() override { ZFullScreenLoader::stopLoading(); }

    void successSnackBar(const QString& title, const QString& message) override
    {
        ZLoaders::successSnackBar(title, message);
    }
    void errorSnackBar(const QString& title, const QString& message) override
    {
        ZLoaders::errorSnackBar(title, message);
    }
    void warningSnackBar(const QString& title, const QString& message) override
    {
        ZLoaders::warningSnackBar(title, message);
    }
    void customToast(const QString& message) override { ZLoaders::customToast(message); }

private:
    ZDialogRef m_update;
};

// What the root asks before the window closes, about the work of the
// container it is registered in.
class PopupLeaveConfirmation final : public LeaveConfirmation {
public:
    explicit PopupLeaveConfirmation(ServiceContainer& container) : m_container(container) {}

    void stopLoading() override { ZFullScreenLoader::stopLoading(); }
    bool shouldWarnBeforeLeave(bool includeExport) override
    {
        return ZFullScreenLoader::shouldWarnBeforeLeave(m_container, includeExport);
    }
    void confirmLeaveAiProcessing(bool cancelExportQueue, std::function<void()> leave) override
    {
        ZFullScreenLoader::confirmLeaveAiProcessing(m_container, std::move(leave), cancelExportQueue);
    }
    void confirmLeaveExport(std::function<void()> leave) override
    {
        ZFullScreenLoader::confirmLeaveExport(m_container, std::move(leave));
    }

private:
    ServiceContainer& m_container;
};

PopupPrompts& prompts()
{
    static PopupPrompts* instance = new PopupPrompts; // lives for the run
    return *instance;
}

} // namespace

void installPopups(ServiceContainer& container)
{
    LifecyclePrompts::install(&prompts());
    ShellServiceHooks& shell = ShellServices::hooks();
    shell.warningSnackBar = [](const QString& title, const QString& message) {
        ZLoaders::warningSnackBar(title, message);
    };
    shell.errorSnackBar = [](const QString& title, const QString& message) { ZLoaders::errorSnackBar(title, message); };
    Network::hooks().successSnackBar = [](const QString& title, const QString& message) {
        ZLoaders::successSnackBar(title, message);
    };
    // Holds nothing but the container: a fresh one after a disposal is the same.
    container.lazyPut<LeaveConfirmation>([&container] { return new PopupLeaveConfirmation(container); }, true);
}

} // namespace zarvi
