/*
 * Turns each notification request into a model and, after a short delay, adds it to one shared
 * list that the on-screen layer draws from. The public calls differ in kind, colour and text
 * handling, and all end in show(). That function drops the request when there is no navigator,
 * caps the list, and makes the layer when it is missing or belongs to another navigator. Hiding
 * goes the other way: an item on screen slides out first, otherwise its entry leaves the list
 * directly.
 */
#include "utils/popups/z_loaders.h"

#include "core/clock.h"
#include "core/navigator.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_notification_overlay.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QUuid>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcNotices, "zarvi.notices")
} // namespace

namespace {

// Shared by all the static calls. The list holds what is shown, and the overlay pointer becomes
// null by itself when the layer is destroyed.
struct State {
    ObservableList<ZNotificationModel> list;
    QPointer<ZNotificationOverlay> overlay;
    QObject timers; // context of the pending 100 ms delays
};

State& state()
{
    static State* s = new State; // lives for the run
    return *s;
}

void debugLine(const QString& line)
{
    qCDebug(lcNotices).noquote() << line;
}

QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

// The id stays empty here; show() assigns it when the notification enters the list.
ZNotificationModel makeModel(ZNotificationKind kind, const QString& title, const QString& message)
{
    ZNotificationModel model;
    model.kind = kind;
    model.title = title;
    model.message = message;
    switch (kind) {
    case ZNotificationKind::success:
        model.background = argb(0xFF17B169);
        break;
    case ZNotificationKind::warning:
        model.background = argb(0xFFF79009);
        break;
    case ZNotificationKind::error:
        model.background = argb(0xFFF04437);
        break;
    case ZNotificationKind::info:
        model.background = argb(0xFFD92D20);
        break;
    case ZNotificationKind::toast:
        model.background = argb(0xE6525252); // 90 % of the dark theme's toast grey
        model.isToast = true;
        break;
    }
    // Depends on `isToast` set in the switch above: 3000 ms for a toast, 5000 ms for the snack
    // bars.
    model.durationMs = model.isToast ? ZLoaders::kToastMs : ZLoaders::kSnackBarMs;
    return model;
}

} // namespace

QString ZLoaders::fileNotFoundSubstitution(const QString& message)
{
    // The text is lowered once, so the markers below must be written in lower case to match.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("pathnotfoundexception")) ||
        lower.contains(QLatin1String("no such file or directory")) || lower.contains(QLatin1String("errno = 2")))
        return t().addons().imageOriginalFileMovedOrDeleted();
    return message;
}

void ZLoaders::successSnackBar(const QString& title, const QString& message, QWidget* messageWidget)
{
    debugLine(QStringLiteral("✅ [ZLoaders.successSnackBar] Title: %1, Message: %2").arg(title, message));
    ZNotificationModel model = makeModel(ZNotificationKind::success, title, message);
    model.messageWidget = messageWidget;
    // Keeps the widget out of sight during the 100 ms before the notification is shown.
    if (messageWidget)
        messageWidget->hide();
    show(std::move(model));
}

void ZLoaders::warningSnackBar(const QString& title, const QString& message)
{
    debugLine(QStringLiteral("⚠️ [ZLoaders.warningSnackBar] Title: %1, Message: %2").arg(title, message));
    // The debug line above keeps the original message; only the text on screen is substituted.
    show(makeModel(ZNotificationKind::warning, title, fileNotFoundSubstitution(message)));
}

void ZLoaders::errorSnackBar(const QString& title, const QVariant& message)
{
    // A value that QVariant cannot convert to a string gives an empty message.
    const QString text = message.toString();
    debugLine(QStringLiteral("🔴 [ZLoaders.errorSnackBar] Title: %1, Message: %2").arg(title, text));
    show(makeModel(ZNotificationKind::error, title, fileNotFoundSubstitution(text)));
}

void ZLoaders::errorSnackBar(const QString& title, const std::exception& error)
{
    errorSnackBar(title, QVariant(QString::fromUtf8(error.what())));
}

void ZLoaders::infoSnackBar(const QString& title, const QString& message)
{
    debugLine(QStringLiteral("ℹ [ZLoaders.infoSnackBar] Title: %1, Message: %2").arg(title, message));
    show(makeModel(ZNotificationKind::info, title, message));
}

void ZLoaders::customToast(const QString& message)
{
    debugLine(QStringLiteral("🔔 [ZLoaders.customToast] Message: %1").arg(message));
    show(makeModel(ZNotificationKind::toast, QString(), message));
}

void ZLoaders::show(ZNotificationModel model)
{
    // Nothing to draw on before the first screen exists.
    if (!Navigator::current() || !QCoreApplication::instance()) {
        // The notification was to take the widget, so a dropped request has to dispose of it.
        if (model.messageWidget)
            model.messageWidget->deleteLater();
        return;
    }
    QPointer<QWidget> widget = model.messageWidget;
    Clock::instance().singleShot(kShowDelayMs, &state().timers, [model = std::move(model)]() mutable {
        State& s = state();
        // Looked up again because the navigator may have gone or been replaced during the delay.
        Navigator* navigator = Navigator::current();
        if (!navigator) {
            if (model.messageWidget)
                model.messageWidget->deleteLater();
            return;
        }
        model.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.list.update([&](QList<ZNotificationModel>& items) {
            // One toast at a time: the new one replaces the old at once.
            if (model.isToast)
                items.removeIf([](const ZNotificationModel& m) { return m.isToast; });
            // The old toast is removed before the cap applies. With four snack bars and a toast, a
            // new toast leaves five entries and drops none; with five snack bars it makes six, so
            // the oldest snack bar goes.
            items.append(model);
            while (items.size() > kMaxNotifications)
                items.removeFirst(); // the oldest, whatever its kind
        });
        // The layer is made once per navigator and then only follows the list.
        if (!s.overlay || s.overlay->navigator() != navigator) {
            // A layer of a former navigator is deleted first; deleting a null pointer does
            // nothing. The new layer gets the list itself, which already holds this notification.
            delete s.overlay.data();
            s.overlay = new ZNotificationOverlay(navigator, s.list);
        }
    });
}

const ObservableList<ZNotificationModel>& ZLoaders::notifications()
{
    return state().list;
}

void ZLoaders::hide(const QString& id)
{
    State& s = state();
    if (s.overlay) {
        // An item that is already sliding out is not restarted: a second call falls through and
        // removes its entry at once. The same path serves an entry without an item, and an unknown
        // id matches nothing.
        if (ZNotificationItem* item = s.overlay->item(id); item && !item->isHiding()) {
            item->slideOut();
            return;
        }
    }
    s.list.removeIf([&](const ZNotificationModel& m) { return m.id == id; });
}

QWidget* ZLoaders::overlay()
{
    State& s = state();
    // Gives the column of snack bars, not the whole layer.
    return s.overlay ? s.overlay->snackColumn() : nullptr;
}

void ZLoaders::resetForTests()
{
    State& s = state();
    s.list.clear();
    // The pointer is null afterwards, so the next notification shown builds a new layer.
    delete s.overlay.data();
}

} // namespace zarvi
