#pragma once
// How the local service's server processes run to their end. By default a
// process moves on only when its status is looked up (as the tests of the
// pollers want); with a pace set, each process started also runs by
// itself: "processing" reports with rising progress are published over
// the pace's time, then the end. The run command sets a few seconds per
// job; tests set 0 (each step on the next turn of the event loop).
//
// Switches choose how the next processes end and what they report on the
// way, so that a consumer's every path can be reached over the broker.
#include <QObject>
#include <QString>
#include <optional>

namespace zarvi::local_service {

class LocalPhotoService;

class JobRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kProgressSteps = 4;
    static constexpr int kFailureCode = 500;
    static inline const QString kFailureKey = QStringLiteral("error.general.internal_server_error");
    static inline const QString kFailureMessage = QStringLiteral("Internal server error");
    static inline const QString kFileNotFoundKey = QStringLiteral("error.general.file_not_found");
    static inline const QString kFileNotFoundMessage = QStringLiteral("The uploaded file was not found");
    static inline const QString kUnknownStatus = QStringLiteral("queued_for_gpu");

    enum class Ending {
        success, // the result picture in "photo"
        successWithoutPhotos, // "success" with an empty "photo"
        failure, // "failed", code 500 and kFailureKey
        fileNotFound, // "failed", a key ending ".file_not_found"
    };
    // How an editor job ("ai/generate-ai-services") reaches the client.
    enum class Delivery {
        both, // its reports on the user's queue and its status lookups
        pollOnly, // nothing on the broker
        brokerOnly, // lookups keep answering "processing" without moving it on
    };
    struct Switches {
        Delivery editorDelivery = Delivery::both;
        // Its result items carry no face part.
        bool editorWithoutFaces = false;
        // Its face pictures answer 404.
        bool editorFaceMissing = false;
        Ending ending = Ending::success;
        // Running reports spelled "Processing" instead of "processing".
        bool processingCapitalised = false;
        // One report with a status nobody knows, before the end.
        bool unknownStatusBeforeEnd = false;
        // The "success" report published twice.
        bool secondSuccess = false;
    };

    // The runner of `service`, made when first asked for.
    static JobRunner& of(LocalPhotoService& service);
    explicit JobRunner(LocalPhotoService& service);

    // Milliseconds from start to end of each job; none: lookups move jobs.
    void setPace(std::optional<int> msPerJob) { m_pace = msPerJob; }
    std::optional<int> pace() const { return m_pace; }
    void setSwitches(const Switches& switches) { m_switches = switches; }
    const Switches& switches() const { return m_switches; }
    void clearSwitches() { m_switches = {}; }

    // A process was started: with a pace, it runs by itself from here.
    void started(const QString& processId);
    // A process stored while it ran (a service started again on its state
    // folder): with a pace, its remaining steps run from the one it had
    // reached, each a step's share of the pace apart.
    void resume(const QString& processId);
    // Moves the process to one more running step (a lookup or the pace).
    void step(const QString& processId);
    // Ends the process as the switches say (nothing when it has ended).
    void finish(const QString& processId);

private:
    // Runs the steps after the first `done` by themselves, when paced.
    void schedule(const QString& processId, int done);
    void publishStatus(const QString& processId, const QString& status);

    LocalPhotoService& m_service;
    std::optional<int> m_pace;
    Switches m_switches;
};

} // namespace zarvi::local_service
