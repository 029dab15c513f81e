#pragma once
// A window on the real Linux file-drop service, an engine that renders
// frames, a key-value store and a navigator in a temporary folder.
#include "../support/file_drag.h"
#include "../support/temp_dir.h"
#include "../support/wait.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/models/image_model.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "utils/storage/key_value_store.h"

#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi::test {

class DropZoneFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A PNG of `size` filled with `colour`, in the temporary folder.
    QString writeImage(const QString& name, const QColor& colour, const QSize& size = QSize(120, 90));
    // A saved-image record of a file.
    static ImageModelPtr imageOf(const QString& path, const QString& uuid, const QString& fileName = {});
    // Shows `widget` at `size` in the test window and lets it lay out.
    void show(QWidget* widget, const QSize& size);
    // Runs the event loop until `done` (real work: threads, frames).
    static bool settle(const std::function<bool()>& done, int timeoutMs = kHangGuardMs);
    // Lets pending frames and queued calls run.
    static void spin(int rounds = 5);

    // A drag of `files` entering, moving over and dropping on the window at
    // `windowPos`, delivered to the window as the system's drag would be.
    bool dragEnter(const QPoint& windowPos, const QStringList& files);
    void dragLeave();
    bool drop(const QPoint& windowPos, const QStringList& files);
    QPoint centreOf(QWidget* widget) const;

    TempDir temp;
    FakeClock clock;
    KeyValueStore store;
    std::unique_ptr<engine::Engine> engine;
    engine::View* view = nullptr;
    ServiceContainer container;
    QWidget* window = nullptr;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    FileDrag drag;
};

// Awaits a task from a test (QCoro::waitFor never returns on a throw).
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace zarvi::test
