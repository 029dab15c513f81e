#include "platform/linux/clipboard_linux.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zarvi::platform::linux_impl {

void LinuxClipboard::setText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

QString LinuxClipboard::text() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

} // namespace zarvi::platform::linux_impl
