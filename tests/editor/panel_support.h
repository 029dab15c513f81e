#pragma once
// Shared pieces of the editor's screen tests: a real database file with the
// editor's holders, the local photo service serving the template pictures,
// the editor state holder over the file, the job tracker over real process
// rows, and wheel steps sent as events.
#include "core/navigator.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "data/repositories/local/process_repository.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "tests/editor/editor_support.h"
#include "tests/framework/framework_support.h"
#include "tools/local_service/local_photo_service.h"
#include "utils/storage/key_value_store.h"

#include <QNetworkAccessManager>
#include <QSet>

namespace zarvi {
class EditController;
class ProcessManagementController;
} // namespace zarvi

namespace zarvi::test {

// Serves the local photo service's pictures: an address becomes the
// service's result picture of the same path, fetched over HTTP and decoded
// at the size asked for. Records every address and size; an address in
// `failing` is asked for where the service has nothing (a 404).
class LocalPictureSource : public TemplateImageSource {
public:
    explicit LocalPictureSource(local_service::LocalPhotoService& service) : m_service(service) {}
    QCoro::Task<QImage> load(QString address, QSize pixels) override;
    QList<QPair<QString, QSize>> asked;
    QSet<QString> failing;

private:
    local_service::LocalPhotoService& m_service;
    QNetworkAccessManager m_network;
};

class EditorPanelsTest : public EditorUndoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The editor state holder over the test's file, registered, with
    // `image` selected.
    EditController& selectEditorImage(const ImageEntity& image);
    // A step of `tool` for `image` (active).
    qint64 storeToolStep(const ImageEntity& image, const QString& tool);
    bool isActiveStep(qint64 id);
    // The editor-job tracker over the test's file (no broker).
    ProcessManagementController& startTracker();
    // An edit job in flight for `image`: a real active process row.
    QString startEditJob(const ImageEntity& image);
    void endEditJob(const QString& processId);
    // One wheel notch over the slider (dy > 0: down).
    static void sendWheel(QWidget* sliderTool, int dy);

    local_service::LocalPhotoService photoService; // started in SetUp
    LocalPictureSource pictures{photoService};
    std::unique_ptr<PersonRepository> people;
    std::unique_ptr<ImageRepository> images;
    std::unique_ptr<ProcessRepository> processes;
    EditController* editor = nullptr;
    ProcessManagementController* tracker = nullptr;

private:
    int m_jobs = 0;
};

// The real route table and guard with a signed-in user, over the editor's
// holders of EditorPanelsTest (the editor registered over the test's file).
class EditorRoutesTest : public EditorPanelsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir routesDir;
    KeyValueStore kv;
    std::unique_ptr<TestSession> session;
    TestHeader header;
    TestSidebar sidebar;
    std::unique_ptr<Navigator> navigator;
};

} // namespace zarvi::test
