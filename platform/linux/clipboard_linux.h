#pragma once
#include "platform/clipboard.h"

namespace zarvi::platform::linux_impl {

// The desktop's clipboard through the running GUI application.
class LinuxClipboard final : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    void setText(const QString& text) override;
    QString text() const override;
};

} // namespace zarvi::platform::linux_impl
