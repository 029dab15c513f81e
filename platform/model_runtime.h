#pragma once
#include <QException>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvi::platform {

// A failure of the model runtime: a model that cannot be loaded, a run the
// model refuses, an unknown session or tensor. Carried across the runtime's
// thread as it was thrown.
class ModelRuntimeError : public QException {
public:
    explicit ModelRuntimeError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    ModelRuntimeError* clone() const override { return new ModelRuntimeError(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// One input or output of a model as the model declares it: its name and its
// shape, free dimensions given as non-positive values.
struct ModelTensorInfo {
    QString name;
    QList<qint64> shape;
    friend bool operator==(const ModelTensorInfo&, const ModelTensorInfo&) = default;
};

// Sessions and tensors are handles of the runtime; 0 is none.
using ModelSessionId = quint64;
using ModelTensorId = quint64;

// A tensor held by the runtime until it is released, with its shape.
struct ModelTensor {
    ModelTensorId id = 0;
    QList<qint64> shape;
};

struct NamedModelTensor {
    QString name;
    ModelTensor tensor;
};

// A tensor's values, flattened in row-major order, as 32-bit floats. It
// shares the tensor's memory where the tensor holds floats (no copy of a
// large output) and keeps that memory alive after the tensor is released;
// read-only, safe to hand to another thread.
class ModelFloats {
public:
    ModelFloats() = default;
    // Values of its own.
    ModelFloats(std::vector<float> values)
    {
        auto owned = std::make_shared<std::vector<float>>(std::move(values));
        m_data = owned->data();
        m_size = owned->size();
        m_owner = std::move(owned);
    }
    ModelFloats(std::shared_ptr<const void> owner, const float* data, size_t size)
        : m_owner(std::move(owner)), m_data(data), m_size(size)
    {
    }
    const float* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const float& operator[](size_t i) const { return m_data[i]; }
    const float* begin() const { return m_data; }
    const float* end() const { return m_data + m_size; }
    std::vector<float> toVector() const { return std::vector<float>(begin(), end()); }

private:
    std::shared_ptr<const void> m_owner;
    const float* m_data = nullptr;
    size_t m_size = 0;
};

struct ModelSessionOptions {
    int intraOpThreads = 4;
};

// The on-device model runtime (ONNX models). Every operation is awaited
// and answers on the calling thread; the sessions, tensors and runs live on
// the runtime's own thread, so a long run never holds the caller's event
// loop. Operations are carried out one at a time in the order they were
// asked for. A failure throws ModelRuntimeError.
class ModelRuntime : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "onnx_model_runtime";
    using QObject::QObject;

    // Loads the model file at `modelPath`.
    virtual QCoro::Task<ModelSessionId> createSession(QString modelPath, ModelSessionOptions options) = 0;
    // The session's inputs (outputs) in model order.
    virtual QCoro::Task<QList<ModelTensorInfo>> inputMetadata(ModelSessionId session) = 0;
    virtual QCoro::Task<QList<ModelTensorInfo>> outputMetadata(ModelSessionId session) = 0;
    // A 32-bit float tensor of `shape` holding `values` (as many as the
    // shape's product).
    virtual QCoro::Task<ModelTensor> createFloatTensor(std::vector<float> values, QList<qint64> shape) = 0;
    // Runs the session on the named inputs; the outputs come in model order,
    // each a new tensor the caller releases.
    virtual QCoro::Task<QList<NamedModelTensor>> run(ModelSessionId session,
                                                     QList<QPair<QString, ModelTensorId>> inputs) = 0;
    // A tensor's values (other number types converted to floats).
    virtual QCoro::Task<ModelFloats> readFloats(ModelTensorId tensor) = 0;
    // Releasing an unknown or released tensor (closing such a session) does
    // nothing.
    virtual QCoro::Task<> releaseTensor(ModelTensorId tensor) = 0;
    virtual QCoro::Task<> closeSession(ModelSessionId session) = 0;
    // Sessions open now.
    virtual QCoro::Task<int> openSessionCount() = 0;
};

} // namespace zarvi::platform
