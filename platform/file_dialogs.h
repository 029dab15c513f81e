#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi::platform {

// What an open-file dialog asks for.
struct OpenFilesRequest {
    QString title; // empty: the system's own title
    QString startFolder; // empty: the system's default place
    QStringList nameFilters; // e.g. "Images (*.png *.jpg)"; empty: any file
    bool allowMultiple = false;
};

// The system's file and folder dialogs. Both are modal and return once the
// user has answered; none means the dialog was cancelled.
class FileDialogs : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "file_dialogs";
    using QObject::QObject;

    virtual std::optional<QStringList> openFiles(const OpenFilesRequest& request) = 0;
    virtual std::optional<QString> chooseDirectory(const QString& title, const QString& startFolder) = 0;
};

} // namespace zarvi::platform
