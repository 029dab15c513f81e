#pragma once
// The system's file dialogs answered by the test: each pick takes the next
// queued answer (a cancel when none is queued) and is recorded with its kind
// and options. Header only: the application's interface is not part of the
// support library's own links.
#include "common/services/file_operation/file_operation_service.h"

#include <QList>

namespace zarvi::test {

class QueuedPicks : public IFileOperationService {
public:
    QCoro::Task<FilePickResult> pickFiles(FilePickKind kind, PickFilesOptions options) override
    {
        kinds.append(kind);
        asked.append(options);
        co_return answers.isEmpty() ? FilePickResult{} : answers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString>, std::optional<QString>) override
    {
        co_return std::nullopt;
    }

    QList<FilePickResult> answers;
    QList<FilePickKind> kinds;
    QList<PickFilesOptions> asked;
};

} // namespace zarvi::test
