#pragma once
#include <QObject>
#include <QString>

namespace zarvi::platform {

// The system clipboard's text.
class Clipboard : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "clipboard";
    using QObject::QObject;

    // Replaces the clipboard's content with plain text.
    virtual void setText(const QString& text) = 0;
    // The clipboard's plain text; empty when it holds none.
    virtual QString text() const = 0;
};

} // namespace zarvi::platform
