#pragma once
#include "platform/model_runtime.h"

#include <QThreadPool>
#include <memory>

namespace zarvi::platform::linux_impl {

// The model runtime on ONNX Runtime's C++ API. The library is not linked:
// it is loaded by path on first use (the copy beside the executable, else
// the one the build found), so a machine without it still starts and only
// model loading fails. Everything the runtime holds lives on one thread of
// its own; the runs use the sessions' intra-op threads.
class LinuxModelRuntime final : public ModelRuntime {
    Q_OBJECT
public:
    // `libraryPath` empty: the default places above.
    explicit LinuxModelRuntime(QString libraryPath = {}, QObject* parent = nullptr);
    ~LinuxModelRuntime() override;

    // Where the library is looked for, in order.
    static QStringList defaultLibraryPaths();

    QCoro::Task<ModelSessionId> createSession(QString modelPath, ModelSessionOptions options) override;
    QCoro::Task<QList<ModelTensorInfo>> inputMetadata(ModelSessionId session) override;
    QCoro::Task<QList<ModelTensorInfo>> outputMetadata(ModelSessionId session) override;
    QCoro::Task<ModelTensor> createFloatTensor(std::vector<float> values, QList<qint64> shape) override;
    QCoro::Task<QList<NamedModelTensor>> run(ModelSessionId session,
                                             QList<QPair<QString, ModelTensorId>> inputs) override;
    QCoro::Task<ModelFloats> readFloats(ModelTensorId tensor) override;
    QCoro::Task<> releaseTensor(ModelTensorId tensor) override;
    QCoro::Task<> closeSession(ModelSessionId session) override;
    QCoro::Task<int> openSessionCount() override;

    struct State;

private:
    QString m_libraryPath;
    std::unique_ptr<State> m_state; // touched only on m_thread's pool thread
    QThreadPool m_thread;
};

} // namespace zarvi::platform::linux_impl
