#pragma once
// The dialogs and notifications of the maintenance check, the update prompts
// and the connectivity monitor. The application's notification and dialog
// layer installs its own implementation at start-up; until then (and in
// tools) a plain Qt fallback shows the same content.
#include "data/models/maintenance_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QDialog;

namespace zarvi {

// The maintenance dialog's texts, already resolved for the current locale.
struct MaintenanceDialogContent {
    MaintenanceModel status;
    QString title; // the status title, else "fullScreenLoader.maintenanceTitle"
    QString message; // the localized message, else the default message
    std::optional<QString> endText; // "Estimated completion: {time}" when an end is known
    QString exitText;
    QString checkAgainText;
};

// The common dialog as the update prompts fill it.
struct UpdateDialogContent {
    QString iconPath; // ":/zarvi/icons/…"
    QString title;
    QString subText;
    QString primaryText;
    std::function<void()> onPrimary;
    std::optional<QString> secondaryText; // none: no secondary button
    std::function<void()> onSecondary;
    bool barrierDismissible = true;
    std::optional<QString> notesHeading;
    std::optional<QString> notes; // none: no release-notes section
};

// The current locale's language code: "vi", "en" or "zh".
QString currentLanguageCode();
// A debug line of these services (the application's debug log reads qDebug).
void lifecycleDebug(const QString& line);

class LifecyclePrompts : public QObject {
    Q_OBJECT
public:
    explicit LifecyclePrompts(QObject* parent = nullptr);
    ~LifecyclePrompts() override;

    // The installed prompts, else the fallback.
    static LifecyclePrompts& instance();
    // The caller keeps ownership; null restores the fallback.
    static void install(LifecyclePrompts* prompts);

    // Whether a dialog can be shown now (the navigator's overlay exists).
    virtual bool hasOverlay() const;

    // Opens the maintenance dialog, which no click outside, Escape or back
    // action closes; its buttons run the actions and leave it open.
    // Completes when the dialog has been closed.
    virtual QCoro::Task<> openMaintenanceDialog(MaintenanceDialogContent content, std::function<void()> onExit,
                                                std::function<void()> onCheckAgain);
    // Closes the maintenance dialog when it is the top route; true when one was closed.
    virtual bool closeMaintenanceDialog();

    // The common dialog of the update prompts (not awaited). A dialog whose
    // barrier is not dismissible stays open after its primary action.
    virtual void openUpdateDialog(UpdateDialogContent content);
    virtual void closeUpdateDialog();

    // The single loading indicator.
    virtual void popUpCircular();
    virtual void stopLoading();

    // The overlay notifications.
    virtual void successSnackBar(const QString& title, const QString& message);
    virtual void errorSnackBar(const QString& title, const QString& message);
    virtual void warningSnackBar(const QString& title, const QString& message);
    virtual void customToast(const QString& message);

private:
    QPointer<QDialog> m_maintenanceDialog;
    QPointer<QDialog> m_updateDialog;
    QPointer<QDialog> m_loading;
};

} // namespace zarvi
