#pragma once
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

namespace platform {
class FileDialogs;
struct OpenFilesRequest;
} // namespace platform

enum class FilePickKind { any, image, custom };

struct PickFilesOptions {
    bool allowMultiple = false;
    std::optional<QStringList> allowedExtensions; // without dots
    std::optional<QString> dialogTitle;
};

// The chosen file paths, or none when the user cancelled.
using FilePickResult = std::optional<QStringList>;

// The system's file and folder dialogs; look it up by this interface.
class IFileOperationService {
public:
    virtual ~IFileOperationService() = default;
    virtual QCoro::Task<FilePickResult> pickFiles(FilePickKind kind, PickFilesOptions options = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString> startFolder = std::nullopt,
                                                                 std::optional<QString> dialogTitle = std::nullopt) = 0;
};

// Opens the dialogs of the platform layer; file dialogs start in the folder
// of the last import and remember the folder of the first chosen file.
class RealFileOperationService final : public IFileOperationService {
public:
    // `dialogs` null: the registered platform dialogs.
    explicit RealFileOperationService(platform::FileDialogs* dialogs = nullptr);

    QCoro::Task<FilePickResult> pickFiles(FilePickKind kind, PickFilesOptions options = {}) override;
    QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString> startFolder = std::nullopt,
                                                         std::optional<QString> dialogTitle = std::nullopt) override;

    // The dialog's name filters for a kind of file.
    static QStringList nameFilters(FilePickKind kind, const std::optional<QStringList>& extensions);
    // Where a dialog opens when no folder is remembered: the user's Pictures
    // folder, or the home folder when there is none (never the folder the
    // program happens to run in).
    static QString defaultStartFolder();

private:
    platform::FileDialogs* dialogs() const;
    platform::FileDialogs* m_dialogs = nullptr;
};

} // namespace zarvi
