/*
 * Forwards decode and encode to a codec module that is looked up at run time. The first call, on
 * whichever thread, loads it through module(), and the outcome is kept for the life of the
 * process: the entry points, or a failure text that later calls throw again as CodecError. Errors
 * inside the codecs come back as a return code with a text in a fixed buffer, and are turned into
 * exceptions on this side.
 */
#include "utils/image/image_codecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace zarvi::image_codecs {
namespace {

constexpr const char* kModuleFileName = "zarvi_image_codecs";
constexpr const char* kDecodeSymbol = "zarvi_image_decode";
constexpr const char* kEncodeSymbol = "zarvi_image_encode";
constexpr int kErrorChars = 512;

// The module's entry points: 0 on success, else the error text written to
// `error` (a C exception never crosses the module's edge).
using DecodeFunction = int (*)(const cv::Mat* bytes, int flags, cv::Mat* out, char* error, int errorChars);
using EncodeFunction = int (*)(const char* extension, const cv::Mat* image, std::vector<uchar>* out,
                               const std::vector<int>* params, int* written, char* error, int errorChars);

// Once loadModule returns, either path and both functions are set or only failure is; module()
// tells the two apart by failure alone.
struct Module {
    DecodeFunction decode = nullptr;
    EncodeFunction encode = nullptr;
    QString path;
    QString failure;
};

// The folder of the binary this code is in: the application module in the
// program, the executable in a test or benchmark.
QString ownFolder()
{
#if defined(Q_OS_UNIX)
    // dladdr finds the loaded binary that holds this function's address; if it cannot, the
    // executable's folder is used.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QCoreApplication::applicationDirPath();
}

Module loadModule()
{
    Module module;
    const QString folder = ownFolder();
    QStringList tried;
    for (const QString& candidate : {folder, folder + QStringLiteral("/data")}) {
        const QString path = QDir(candidate).filePath(QString::fromLatin1(kModuleFileName));
        // Never unloaded: decoded matrices may hold its allocator's memory.
        auto* library = new QLibrary(path);
        if (!library->load()) {
            // The text has to be taken before the delete, as it is read from the library object.
            tried.append(library->errorString());
            delete library;
            continue;
        }
        module.decode = reinterpret_cast<DecodeFunction>(library->resolve(kDecodeSymbol));
        module.encode = reinterpret_cast<EncodeFunction>(library->resolve(kEncodeSymbol));
        if (!module.decode || !module.encode) {
            // Clears a half-found pair, so the next folder starts from nothing and a failure never
            // comes with an entry point.
            module = {};
            tried.append(path + QStringLiteral(": no codec entry points"));
            continue;
        }
        module.path = library->fileName();
        return module;
    }
    module.failure = QStringLiteral("The picture codecs are not installed (%1)").arg(tried.join(QStringLiteral("; ")));
    return module;
}

const Module& module()
{
    static std::once_flag once;
    static Module loaded;
    // Other threads wait here until loaded is filled, and afterwards it is only read, so no lock
    // is needed. A failed load is kept too and not tried again.
    std::call_once(once, [] { loaded = loadModule(); });
    if (!loaded.failure.isEmpty())
        throw CodecError(loaded.failure.toStdString());
    return loaded;
}

} // namespace

cv::Mat decode(const cv::Mat& bytes, int flags)
{
    const Module& codecs = module();
    cv::Mat out;
    // Zeroed first, so the text is empty but still terminated if the module reports an error
    // without writing one.
    char error[kErrorChars] = {};
    if (codecs.decode(&bytes, flags, &out, error, kErrorChars) != 0)
        throw CodecError(error);
    return out;
}

bool encode(const char* extension, const cv::Mat& image, std::vector<uchar>& out, const std::vector<int>& params)
{
    const Module& codecs = module();
    int written = 0;
    char error[kErrorChars] = {};
    if (codecs.encode(extension, &image, &out, &params, &written, error, kErrorChars) != 0)
        throw CodecError(error);
    // A return code of 0 with written still 0 is not an error: the call went through but produced
    // nothing, and the caller gets false rather than an exception.
    return written != 0;
}

QString modulePath()
{
    try {
        return module().path;
    } catch (const CodecError&) {
        return {};
    }
}

} // namespace zarvi::image_codecs
