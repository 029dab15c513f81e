#pragma once
// The folder of merged face images ("merged_images" in the application
// support folder). Only files inside it are ever deleted by the database's
// stores.
#include <QException>
#include <QString>

namespace zarvi::merged_images {

// A merged-image file that could not be read or written.
class FileError : public QException {
public:
    explicit FileError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const char* what() const noexcept override { return m_what.constData(); }
    QString message() const { return m_message; }
    void raise() const override { throw *this; }
    FileError* clone() const override { return new FileError(*this); }

private:
    QString m_message;
    QByteArray m_what;
};

// The folder's path (not created).
QString rootPath();
// Creates the folder with missing parents when needed; returns its path.
QString ensureRoot();
// Points the folder elsewhere (tests, a relocated profile); empty restores
// the default.
void setRootPath(const QString& path);

// True when `filePath` names a file directly or deeper inside the folder
// (after resolving "..", symbolic links and the like).
bool isInside(const QString& filePath);

// Deletes a record's file when it is inside the folder and exists. Failures
// and refusals are logged ("Lỗi khi xóa file {path}: {error}") and returned
// as false; a missing file is not a failure.
bool deleteRecordFile(const QString& filePath);

// Deletes every regular file directly in the folder; the count removed.
int sweep();

} // namespace zarvi::merged_images
