#pragma once
#include <QString>

namespace zarvi {

// Paths of the service API. Every id that comes from the service or the
// user is percent-encoded as one path segment, so an id can never reach
// another path ("../", "?", "#", "/" inside an id stay inside its segment).
class ZApiUtils {
public:
    // One path segment, percent-encoded (unreserved characters stay).
    static QString segment(const QString& id);

    static QString addonDetail(const QString& addonId); // "ai-addons/" + id
    static QString userPromptById(const QString& promptId); // "user-prompts/" + id
    static QString jobById(const QString& jobId); // "jobs/" + id
    static QString imageProcess(const QString& processId); // "ai/get-image-process/" + id
    static QString cancelProcess(const QString& processId); // "proceed/" + id + "/cancel"
};

} // namespace zarvi
