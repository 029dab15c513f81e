#pragma once
// The editor's export: one image at a time through the service. The image's
// newest result (or its own file) is sent to "file-streaming/export" with
// its remote id and the chosen format; the file the service returns is
// downloaded and written into the chosen folder through the one writer of
// kept files: a safe name, never an existing file replaced, the first free
// "name (n).ext". The extension is the reply's format when that is a plain
// image extension, else the chosen one, so the service's texts never reach
// the disk as they are. Registered by the export dialog at its first
// opening and kept until sign-out.
#include "core/controller.h"
#include "core/observable.h"
#include "data/local/stored_records.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class FileRepository;
class KeyValueStore;
class ServiceContainer;
struct ExportedFile;

class ExportController : public Controller {
    Q_OBJECT
public:
    static constexpr const char* kExportDirectoryKey = "EXPORT_DIRECTORY";
    // The drop-down's formats, shown and valued in lower case.
    static const QStringList& formats();

    struct Options {
        FileRepository* files = nullptr; // null: the container's
        KeyValueStore* store = nullptr; // null: the container's
    };

    // `container` is the one it is registered in: the folder is picked
    // with that container's file dialogs.
    explicit ExportController(ServiceContainer& container, QObject* parent = nullptr);
    ExportController(ServiceContainer& container, Options options, QObject* parent = nullptr);

    // The controller registered in `container`, registered there now (and
    // started) when missing.
    static ExportController& ensureRegistered(ServiceContainer& container);

    Observable<QString> fileName;
    Observable<QString> folder;
    Observable<QString> format{QStringLiteral("jpg")};
    // The form's check, set by the form while it is shown: true when every
    // field is valid (the fields show their messages).
    std::function<bool()> validateForm;

    // The part of the name before its last "."; an empty or missing name
    // leaves the field as it is.
    void updateFileNameFromImage(const std::optional<QString>& name);
    // The extension the written file gets: the reply's format when it is a
    // plain image extension, else the chosen format.
    static QString extensionFor(const QString& replyFormat, const QString& chosenFormat);

#ifndef Q_MOC_RUN
    // Sends, downloads, writes and notifies; the written path, or none.
    QCoro::Task<std::optional<QString>> exportImage(ImageEntity image, QString path);
    QCoro::Task<> selectDirectory();
#endif
    int exportsRunning() const
    {
        return m_running;
    }

protected:
    void onInit() override;

private:
    FileRepository& files() const;
    KeyValueStore& store() const;

    ServiceContainer& m_container;
    Options m_options;
    int m_running = 0;
};

} // namespace zarvi
