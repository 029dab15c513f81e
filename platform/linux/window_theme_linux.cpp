#include "platform/linux/window_theme_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#ifdef ZARVI_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace zarvi::platform::linux_impl {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

uint unwrapScheme(QVariant value)
{
    // Read() answers a variant nested in a variant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}
} // namespace

LinuxWindowTheme::LinuxWindowTheme(QObject* parent) : WindowTheme(parent) {}

void LinuxWindowTheme::followSoon()
{
    if (m_following)
        return;
    m_following = true;
    // On the next turn of the event loop: the bus connection and the
    // portal's answer are no reason to hold the window's first frame, and
    // the preference comes in asynchronously anyway.
    QTimer::singleShot(0, this, [this] {
        // Qt D-Bus finds the slot's argument types by name, and QDBusVariant
        // has no name until it is registered: without this the subscription
        // fails silently and a change of the desktop's scheme is never
        // followed.
        qRegisterMetaType<QDBusVariant>();
        QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kSettingsInterface,
                                              QStringLiteral("SettingChanged"), this,
                                              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        requestPreference();
    });
}

std::optional<bool> LinuxWindowTheme::fromColorScheme(uint value)
{
    switch (value) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt;
    }
}

void LinuxWindowTheme::setColorScheme(uint value)
{
    const auto preference = fromColorScheme(value);
    if (preference == m_prefersDark)
        return;
    m_prefersDark = preference;
    for (const auto& window : m_windows)
        if (window)
            applyToWindow(window);
    emit preferenceChanged();
}

void LinuxWindowTheme::requestPreference()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    message << kAppearance << kColorScheme;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError())
            setColorScheme(unwrapScheme(reply.value()));
        call->deleteLater();
    });
}

void LinuxWindowTheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == kAppearance && key == kColorScheme)
        setColorScheme(unwrapScheme(value.variant()));
}

void LinuxWindowTheme::apply(QWidget* window)
{
    if (!window)
        return;
    if (!m_windows.contains(window))
        m_windows.append(window);
    applyToWindow(window);
    followSoon();
}

void LinuxWindowTheme::applyToWindow(QWidget* window)
{
    if (!m_prefersDark.has_value())
        return; // keep the system default
#ifdef ZARVI_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const QByteArray name("_GTK_THEME_VARIANT");
    const QByteArray utf8Name("UTF8_STRING");
    auto atomCookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
    auto typeCookie = xcb_intern_atom(connection, 0, uint16_t(utf8Name.size()), utf8Name.constData());
    auto* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
    auto* type = xcb_intern_atom_reply(connection, typeCookie, nullptr);
    if (atom && type) {
        const QByteArray variant = *m_prefersDark ? QByteArray("dark") : QByteArray("light");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom->atom, type->atom, 8,
                            uint32_t(variant.size()), variant.constData());
        xcb_flush(connection);
    }
    free(atom);
    free(type);
#else
    Q_UNUSED(window);
#endif
}

} // namespace zarvi::platform::linux_impl
