#pragma once
// What the export tests share: writing test files and a folder nobody may
// write into, also when the tests run as root.
#include <QByteArray>
#include <QString>

namespace zarvi::test {

bool writeBytes(const QString& path, const QByteArray& bytes);

// Makes `folder` read-only for its life: mode 0555, and for root (whom the
// mode does not stop) the file system's immutable flag. isReadOnly() tells
// whether creating a file there now fails.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool isReadOnly() const { return m_readOnly; }

private:
    QString m_folder;
    bool m_immutable = false;
    bool m_readOnly = false;
};

} // namespace zarvi::test
