#include "platform/linux/model_runtime_linux.h"

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <coroutine>
#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <unordered_map>

Q_LOGGING_CATEGORY(lcModelRuntime, "zarvi.platform.model_runtime")

namespace zarvi::platform::linux_impl {

namespace {

// Awaits a future on the calling thread. The resumption is a single-shot
// connection: a watcher may announce a finished future more than once.
template <typename R>
class FutureAwaiter {
public:
    explicit FutureAwaiter(QFuture<R> future) : m_future(std::move(future)) {}
    bool await_ready() const { return m_future.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto* watcher = new QFutureWatcher<R>();
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher,
            [watcher, waiting] {
                watcher->deleteLater();
                waiting.resume();
            },
            Qt::SingleShotConnection);
        watcher->setFuture(m_future);
    }
    R await_resume()
    {
        if constexpr (std::is_void_v<R>)
            m_future.waitForFinished(); // finished already; rethrows the stored ModelRuntimeError
        else
            return m_future.result();
    }

private:
    QFuture<R> m_future;
};

// The library is loaded once per process and stays: ONNX Runtime keeps
// threads and globals that must not be unmapped under them.
struct LoadedLibrary {
    QMutex mutex;
    std::atomic<const OrtApi*> api{nullptr};
    QString loadedFrom;
};

LoadedLibrary& library()
{
    static LoadedLibrary lib;
    return lib;
}

// The system's loader: a library kept loaded for the process (it is never
// unloaded once its API is in use), one of its functions, the last error.
#if defined(Q_OS_WIN)
void* openLibrary(const QString& path)
{
    return ::LoadLibraryExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), nullptr,
                            LOAD_WITH_ALTERED_SEARCH_PATH);
}
void* librarySymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle)
{
    ::FreeLibrary(static_cast<HMODULE>(handle));
}
QString libraryError()
{
    return QStringLiteral("error %1").arg(::GetLastError());
}
#else
void* openLibrary(const QString& path)
{
    return ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}
void* librarySymbol(void* handle, const char* name)
{
    return ::dlsym(handle, name);
}
void closeLibrary(void* handle)
{
    ::dlclose(handle);
}
QString libraryError()
{
    return QString::fromLocal8Bit(::dlerror());
}
#endif

const OrtApi* loadApi(const QStringList& candidates)
{
    LoadedLibrary& lib = library();
    QMutexLocker lock(&lib.mutex);
    if (lib.api)
        return lib.api;
    QStringList tried;
    for (const QString& path : candidates) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        void* handle = openLibrary(path);
        if (!handle) {
            tried << QStringLiteral("%1 (%2)").arg(path, libraryError());
            continue;
        }
        using GetApiBase = const OrtApiBase* (*)();
        auto getBase = reinterpret_cast<GetApiBase>(librarySymbol(handle, "OrtGetApiBase"));
        const OrtApiBase* base = getBase ? getBase() : nullptr;
        const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
        if (!api) {
            tried << QStringLiteral("%1 (no ONNX Runtime API version %2)").arg(path).arg(ORT_API_VERSION);
            closeLibrary(handle);
            continue;
        }
        Ort::InitApi(api);
        lib.api = api;
        lib.loadedFrom = path;
        qCInfo(lcModelRuntime).noquote() << "ONNX Runtime" << QString::fromUtf8(base->GetVersionString())
                                         << "loaded from" << path;
        return api;
    }
    throw ModelRuntimeError(QStringLiteral("ONNX Runtime could not be loaded (tried: %1)")
                                .arg(tried.isEmpty()
                                         ? candidates.join(QStringLiteral(", ")) + QStringLiteral(": not found")
                                         : tried.join(QStringLiteral(", "))));
}

QList<qint64> toQList(const std::vector<int64_t>& shape)
{
    QList<qint64> out;
    out.reserve(qsizetype(shape.size()));
    for (int64_t d : shape)
        out.append(d);
    return out;
}

ModelTensorInfo describe(const Ort::TypeInfo& type, QString name)
{
    ModelTensorInfo info;
    info.name = std::move(name);
    if (type.GetONNXType() == ONNX_TYPE_TENSOR)
        info.shape = toQList(type.GetTensorTypeAndShapeInfo().GetShape());
    return info;
}

template <typename T>
void appendAs(std::vector<float>& out, const Ort::Value& value, size_t count)
{
    const T* data = value.GetTensorData<T>();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(static_cast<float>(data[i]));
}

} // namespace

struct LinuxModelRuntime::State {
    // Declared first, destroyed last: sessions and tensors need the
    // environment while they are released.
    std::unique_ptr<Ort::Env> env;
    struct Tensor {
        std::vector<float> storage; // the data of a tensor made here; empty for outputs
        Ort::Value value{nullptr};
    };
    std::unordered_map<ModelSessionId, std::unique_ptr<Ort::Session>> sessions;
    // Shared: a read of a tensor's floats keeps its memory alive.
    std::unordered_map<ModelTensorId, std::shared_ptr<Tensor>> tensors;
    quint64 nextId = 1;

    Ort::Session& session(ModelSessionId id)
    {
        auto it = sessions.find(id);
        if (it == sessions.end())
            throw ModelRuntimeError(QStringLiteral("No model session %1").arg(id));
        return *it->second;
    }
    const std::shared_ptr<Tensor>& tensor(ModelTensorId id)
    {
        auto it = tensors.find(id);
        if (it == tensors.end())
            throw ModelRuntimeError(QStringLiteral("No tensor %1").arg(id));
        return it->second;
    }
    ModelTensorId keep(std::shared_ptr<Tensor> t)
    {
        const ModelTensorId id = nextId++;
        tensors.emplace(id, std::move(t));
        return id;
    }
};

namespace {

// Runs `fn` on the runtime's thread; every failure comes back as a
// ModelRuntimeError.
template <typename Fn>
auto onRuntimeThread(QThreadPool* pool, Fn fn) -> QFuture<std::invoke_result_t<Fn>>
{
    return QtConcurrent::run(pool, [fn = std::move(fn)]() mutable {
        try {
            return fn();
        } catch (const ModelRuntimeError&) {
            throw;
        } catch (const Ort::Exception& e) {
            throw ModelRuntimeError(QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            throw ModelRuntimeError(QString::fromUtf8(e.what()));
        }
    });
}

} // namespace

LinuxModelRuntime::LinuxModelRuntime(QString libraryPath, QObject* parent)
    : ModelRuntime(parent), m_libraryPath(std::move(libraryPath)), m_state(std::make_unique<State>())
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
    m_thread.setObjectName(QStringLiteral("model-runtime"));
}

LinuxModelRuntime::~LinuxModelRuntime()
{
    m_thread.waitForDone();
    // Released in order: tensors, then sessions, then the environment.
    m_state->tensors.clear();
    m_state->sessions.clear();
    m_state.reset();
}

QStringList LinuxModelRuntime::defaultLibraryPaths()
{
    QStringList paths;
    const QByteArray fromEnvironment = qgetenv("ZARVI_ONNXRUNTIME_LIBRARY");
    if (!fromEnvironment.isEmpty())
        paths << QFile::decodeName(fromEnvironment);
    if (QCoreApplication::instance())
#if defined(Q_OS_WIN)
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("onnxruntime.dll"));
#else
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libonnxruntime.so.1"));
#endif
#ifdef ZARVI_ONNXRUNTIME_LIBRARY
    paths << QStringLiteral(ZARVI_ONNXRUNTIME_LIBRARY);
#endif
    return paths;
}

QCoro::Task<ModelSessionId> LinuxModelRuntime::createSession(QString modelPath, ModelSessionOptions options)
{
    const QStringList candidates = m_libraryPath.isEmpty() ? defaultLibraryPaths() : QStringList{m_libraryPath};
    State* state = m_state.get();
    FutureAwaiter<ModelSessionId> pending(onRuntimeThread(&m_thread, [state, candidates, modelPath, options] {
        loadApi(candidates);
        if (!state->env)
            state->env = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "zarvi");
        if (!QFileInfo(modelPath).isFile())
            throw ModelRuntimeError(QStringLiteral("Model file %1 does not exist").arg(modelPath));
        Ort::SessionOptions sessionOptions;
        sessionOptions.SetIntraOpNumThreads(std::max(1, options.intraOpThreads));
        sessionOptions.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
#if defined(Q_OS_WIN)
        const std::wstring path = QDir::toNativeSeparators(modelPath).toStdWString();
        auto session = std::make_unique<Ort::Session>(*state->env, path.c_str(), sessionOptions);
#else
        const QByteArray path = QFile::encodeName(modelPath);
        auto session = std::make_unique<Ort::Session>(*state->env, path.constData(), sessionOptions);
#endif
        const ModelSessionId id = state->nextId++;
        state->sessions.emplace(id, std::move(session));
        return id;
    }));
    co_return co_await pending;
}

QCoro::Task<QList<ModelTensorInfo>> LinuxModelRuntime::inputMetadata(ModelSessionId session)
{
    State* state = m_state.get();
    FutureAwaiter<QList<ModelTensorInfo>> pending(onRuntimeThread(&m_thread, [state, session] {
        Ort::Session& s = state->session(session);
        Ort::AllocatorWithDefaultOptions allocator;
        QList<ModelTensorInfo> out;
        for (size_t i = 0; i < s.GetInputCount(); ++i)
            out.append(describe(s.GetInputTypeInfo(i), QString::fromUtf8(s.GetInputNameAllocated(i, allocator).get())));
        return out;
    }));
    co_return co_await pending;
}

QCoro::Task<QList<ModelTensorInfo>> LinuxModelRuntime::outputMetadata(ModelSessionId session)
{
    State* state = m_state.get();
    FutureAwaiter<QList<ModelTensorInfo>> pending(onRuntimeThread(&m_thread, [state, session] {
        Ort::Session& s = state->session(session);
        Ort::AllocatorWithDefaultOptions allocator;
        QList<ModelTensorInfo> out;
        for (size_t i = 0; i < s.GetOutputCount(); ++i)
            out.append(
                describe(s.GetOutputTypeInfo(i), QString::fromUtf8(s.GetOutputNameAllocated(i, allocator).get())));
        return out;
    }));
    co_return co_await pending;
}

QCoro::Task<ModelTensor> LinuxModelRuntime::createFloatTensor(std::vector<float> values, QList<qint64> shape)
{
    State* state = m_state.get();
    auto shared = std::make_shared<std::vector<float>>(std::move(values));
    FutureAwaiter<ModelTensor> pending(onRuntimeThread(&m_thread, [state, shared, shape] {
        qint64 count = 1;
        for (qint64 d : shape) {
            if (d < 0)
                throw ModelRuntimeError(QStringLiteral("A tensor's dimensions cannot be negative"));
            count *= d;
        }
        if (count != qint64(shared->size()))
            throw ModelRuntimeError(QStringLiteral("A tensor of %1 values cannot have a shape of %2 values")
                                        .arg(shared->size())
                                        .arg(count));
        if (!library().api)
            throw ModelRuntimeError(QStringLiteral("No model has been loaded yet"));
        auto tensor = std::make_unique<State::Tensor>();
        tensor->storage = std::move(*shared);
        const std::vector<int64_t> dims(shape.begin(), shape.end());
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        tensor->value = Ort::Value::CreateTensor<float>(memory, tensor->storage.data(), tensor->storage.size(),
                                                        dims.data(), dims.size());
        ModelTensor out;
        out.shape = shape;
        out.id = state->keep(std::move(tensor));
        return out;
    }));
    co_return co_await pending;
}

QCoro::Task<QList<NamedModelTensor>> LinuxModelRuntime::run(ModelSessionId session,
                                                            QList<QPair<QString, ModelTensorId>> inputs)
{
    State* state = m_state.get();
    FutureAwaiter<QList<NamedModelTensor>> pending(onRuntimeThread(&m_thread, [state, session, inputs] {
        Ort::Session& s = state->session(session);
        std::vector<QByteArray> inputNames;
        std::vector<const char*> inputNamePtrs;
        std::vector<const OrtValue*> inputValues;
        for (const auto& [name, id] : inputs) {
            inputNames.push_back(name.toUtf8());
            inputValues.push_back(state->tensor(id)->value);
        }
        for (const QByteArray& n : inputNames)
            inputNamePtrs.push_back(n.constData());

        Ort::AllocatorWithDefaultOptions allocator;
        std::vector<Ort::AllocatedStringPtr> outputNames;
        std::vector<const char*> outputNamePtrs;
        for (size_t i = 0; i < s.GetOutputCount(); ++i) {
            outputNames.push_back(s.GetOutputNameAllocated(i, allocator));
            outputNamePtrs.push_back(outputNames.back().get());
        }
        std::vector<OrtValue*> outputValues(outputNamePtrs.size(), nullptr);
        Ort::ThrowOnError(Ort::GetApi().Run(s, nullptr, inputNamePtrs.data(), inputValues.data(), inputValues.size(),
                                            outputNamePtrs.data(), outputNamePtrs.size(), outputValues.data()));
        QList<NamedModelTensor> out;
        for (size_t i = 0; i < outputValues.size(); ++i) {
            auto tensor = std::make_unique<State::Tensor>();
            tensor->value = Ort::Value(outputValues[i]);
            NamedModelTensor named;
            named.name = QString::fromUtf8(outputNamePtrs[i]);
            if (tensor->value.IsTensor())
                named.tensor.shape = toQList(tensor->value.GetTensorTypeAndShapeInfo().GetShape());
            named.tensor.id = state->keep(std::move(tensor));
            out.append(named);
        }
        return out;
    }));
    co_return co_await pending;
}

QCoro::Task<ModelFloats> LinuxModelRuntime::readFloats(ModelTensorId tensor)
{
    State* state = m_state.get();
    FutureAwaiter<ModelFloats> pending(onRuntimeThread(&m_thread, [state, tensor]() -> ModelFloats {
        const std::shared_ptr<State::Tensor>& held = state->tensor(tensor);
        const Ort::Value& value = held->value;
        if (!value.IsTensor())
            throw ModelRuntimeError(QStringLiteral("Tensor %1 holds no numbers").arg(tensor));
        const Ort::TensorTypeAndShapeInfo info = value.GetTensorTypeAndShapeInfo();
        const size_t count = info.GetElementCount();
        std::vector<float> out;
        switch (info.GetElementType()) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
            return ModelFloats(std::shared_ptr<const void>(held), value.GetTensorData<float>(), count);
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
            appendAs<double>(out, value, count);
            break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
            appendAs<int64_t>(out, value, count);
            break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
            appendAs<int32_t>(out, value, count);
            break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
            appendAs<uint8_t>(out, value, count);
            break;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
            appendAs<bool>(out, value, count);
            break;
        default:
            throw ModelRuntimeError(QStringLiteral("Tensor %1 holds a type that is not read as numbers").arg(tensor));
        }
        return ModelFloats(std::move(out));
    }));
    co_return co_await pending;
}

QCoro::Task<> LinuxModelRuntime::releaseTensor(ModelTensorId tensor)
{
    State* state = m_state.get();
    FutureAwaiter<void> pending(onRuntimeThread(&m_thread, [state, tensor] { state->tensors.erase(tensor); }));
    co_await pending;
}

QCoro::Task<> LinuxModelRuntime::closeSession(ModelSessionId session)
{
    State* state = m_state.get();
    FutureAwaiter<void> pending(onRuntimeThread(&m_thread, [state, session] { state->sessions.erase(session); }));
    co_await pending;
}

QCoro::Task<int> LinuxModelRuntime::openSessionCount()
{
    State* state = m_state.get();
    FutureAwaiter<int> pending(onRuntimeThread(&m_thread, [state] { return int(state->sessions.size()); }));
    co_return co_await pending;
}

} // namespace zarvi::platform::linux_impl
