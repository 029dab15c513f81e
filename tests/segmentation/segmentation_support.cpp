#include "tests/segmentation/segmentation_support.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>

namespace zarvi::test {

QString standinPath(const QString& file)
{
    return QStringLiteral(ZARVI_SAM_STANDINS_DIR "/") + file;
}

QByteArray standinBytes(const QString& file)
{
    QFile f(standinPath(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return f.readAll();
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray solidPicture(int width, int height, QColor colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encode(image, format, 95);
}

void SegmentationFixture::SetUp()
{
    // The base comes first, because useModels publishes on the server it starts.
    LocalServiceFixture::SetUp();
    Clock::setInstance(&m_clock);
    SamModelDownloader::setModelsDirectoryOverride(modelsDir());
    useModels();
    m_runtime = std::make_unique<platform::linux_impl::LinuxModelRuntime>();
    m_service = std::make_unique<SamSegmentService>(m_runtime.get());
}

void SegmentationFixture::TearDown()
{
    // The service closes its sessions through the runtime, so it is disposed and destroyed before
    // the runtime goes.
    if (m_service)
        awaitTask(m_service->dispose());
    m_service.reset();
    m_runtime.reset();
    SamModelDownloader::setManifest(std::nullopt);
    SamModelDownloader::setModelsDirectoryOverride({});
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

local_service::ModelFiles& SegmentationFixture::models()
{
    return local_service::ModelFiles::of(service());
}

void SegmentationFixture::useModels(const QString& encoderStandin, const QString& decoderStandin)
{
    m_encoderSource = encoderStandin;
    m_decoderSource = decoderStandin;
    const QByteArray encoder = standinBytes(encoderStandin);
    const QByteArray decoder = standinBytes(decoderStandin);
    SamModelManifest manifest;
    // The content varies but the file name stays the usual one, so variants need no other change
    // in the service.
    manifest.encoder = {SamModelDownloader::kEncoderFileName, models().publish(encoderStandin, encoder), encoder.size(),
                        sha256Hex(encoder)};
    manifest.decoder = {SamModelDownloader::kDecoderFileName, models().publish(decoderStandin, decoder), decoder.size(),
                        sha256Hex(decoder)};
    SamModelDownloader::setManifest(manifest);
}

} // namespace zarvi::test
