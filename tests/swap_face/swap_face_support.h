#pragma once
// A face-swap holder over a workspace holder, both against the local photo
// service (real HTTP, fake clock) and a broker, with the picks of the file
// dialog answered by the test.
#include "common/services/file_operation/file_operation_service.h"
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"
#include "tests/support/queued_picks.h"
#include "tests/workspace_import/import_support.h"

#include <QList>
#include <QString>

namespace zarvi::test {

class SwapFaceTest : public WorkspaceImportTest {
protected:
    void SetUp() override;

    void TearDown() override;
    // The workspace on "swapface" and the holder over it; `broker` null:
    // the fixture's client. Without `withPrep` the workspace has no server
    // preparation, so viewing an image uploads nothing.
    void open(RabbitMQClient* broker = nullptr, bool withPrep = false);
    // The holder created again (the first one closed and removed).
    void reopenHolder(RabbitMQClient* broker = nullptr);
    void closeHolder();
    SwapFaceSettingsController& holder() { return *m_holder; }
    SwapFaceSettingsController* holderOrNull() { return m_holder.data(); }
    QueuedPicks& picks() { return *m_picks; }

    // A workspace image with `faces` detected persons ("person-1" …) and
    // server fields, viewed.
    ImageModelPtr viewedSource(int faces, QSize size = QSize(320, 200));
    // A target record with a local file and `faces` persons, set on the holder.
    ImageModelPtr localTarget(int faces, QSize size = QSize(300, 200));
    // Picks a target in the dialog and runs the pick to its end.
    void pickTarget(const QString& path);
    bool isPolling(const QString& jobId);
    // The messages of the notifications shown so far.
    QStringList shownMessages() const;

private:
    QPointer<SwapFaceSettingsController> m_holder;
    QueuedPicks* m_picks = nullptr;
};

} // namespace zarvi::test
