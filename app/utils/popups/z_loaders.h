#pragma once
// Passing notifications: four kinds of snack bar (bottom right, 5 s, at most
// five on screen, the newest lowest) and one toast at a time (bottom centre,
// 3 s). They are drawn in a layer of the navigator above every route and
// dialog; only the notifications themselves take pointer input. Every call
// writes one debug line at once and shows its notification 100 ms later on
// the Clock.
#include "core/observable.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <exception>

namespace zarvi {

class Navigator;

enum class ZNotificationKind { success, warning, error, info, toast };

// One notification; immutable once created. `id` is unique within the run
// and is the identity of its element on screen.
struct ZNotificationModel {
    QString id;
    ZNotificationKind kind = ZNotificationKind::info;
    QColor background;
    qint64 durationMs = 5000;
    bool isToast = false;
    QString title; // empty for toasts
    QString message; // what is shown (after the file-not-found substitution)
    // successSnackBar's element shown instead of the message; owned by the
    // notification's item once shown.
    QPointer<QWidget> messageWidget;

    bool operator==(const ZNotificationModel& other) const { return id == other.id; }
};

class ZLoaders {
public:
    static constexpr qint64 kShowDelayMs = 100;
    static constexpr qint64 kSnackBarMs = 5000;
    static constexpr qint64 kToastMs = 3000;
    static constexpr int kMaxNotifications = 5;

    ZLoaders() = delete;

    // `messageWidget`, when given, is shown instead of `message` (the
    // notification takes it).
    static void successSnackBar(const QString& title, const QString& message = {}, QWidget* messageWidget = nullptr);
    static void warningSnackBar(const QString& title, const QString& message);
    // The message's text form is shown.
    static void errorSnackBar(const QString& title, const QVariant& message);
    static void errorSnackBar(const QString& title, const std::exception& error);
    static void infoSnackBar(const QString& title, const QString& message);
    static void customToast(const QString& message);

    // The notifications on screen, oldest first.
    static const ObservableList<ZNotificationModel>& notifications();
    // Hides one (slides it out, then removes it); harmless when gone.
    static void hide(const QString& id);
    // The layer of the navigator that draws them (null before the first one).
    static QWidget* overlay();

    // The moved-or-deleted text when `message` names a missing file, else `message`.
    static QString fileNotFoundSubstitution(const QString& message);

    // Tests: forget every notification and the layer.
    static void resetForTests();

private:
    static void show(ZNotificationModel model);
};

} // namespace zarvi
