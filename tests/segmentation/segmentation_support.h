#pragma once
// The segmentation tests' fixture: a local service serving the stand-in
// models under "models/", a manifest naming them with their sizes and
// digests, a private model folder, the real ONNX Runtime and a service of
// the test's own over it. The fake clock holds every wait of the downloader.
#include "core/clock.h"
#include "platform/linux/model_runtime_linux.h"
#include "tests/image_utils/image_test_support.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/local_service/model_files.h"
#include "utils/segmentation/sam_model_downloader.h"
#include "utils/segmentation/sam_segment_service.h"

#include <QImage>
#include <memory>
#include <string>

namespace zarvi::test {

QString standinPath(const QString& file);
QByteArray standinBytes(const QString& file);
QByteArray sha256Hex(const QByteArray& bytes);

// The message of the task's failure, "no error" when it succeeded.
template <class T>
std::string failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const SamSegmentationError& e) {
        return e.message.toStdString();
    } catch (const platform::ModelRuntimeError& e) {
        return "runtime: " + e.message().toStdString();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "no error";
}

// A picture of one colour, encoded.
QByteArray solidPicture(int width, int height, QColor colour, const char* format = "PNG");

class SegmentationFixture : public LocalServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The manifest names the canonical files; their bytes come from the
    // stand-in files given (variants of the pair).
    void useModels(const QString& encoderStandin = SamModelDownloader::kEncoderFileName,
                   const QString& decoderStandin = SamModelDownloader::kDecoderFileName);
    local_service::ModelFiles& models();
    QString modelsDir() const { return m_dir.filePath(QStringLiteral("support/mobile_sam_models")); }
    QString encoderFile() const { return modelsDir() + QStringLiteral("/") + SamModelDownloader::kEncoderFileName; }
    QString decoderFile() const { return modelsDir() + QStringLiteral("/") + SamModelDownloader::kDecoderFileName; }
    // The manifest's addresses (the local service's).
    QString encoderSource() const { return m_encoderSource; }
    QString decoderSource() const { return m_decoderSource; }
    int openSessions() { return awaitTask(m_runtime->openSessionCount()); }

    FakeClock m_clock;
    TempDir m_dir;
    std::unique_ptr<platform::linux_impl::LinuxModelRuntime> m_runtime;
    std::unique_ptr<SamSegmentService> m_service;

private:
    QString m_encoderSource;
    QString m_decoderSource;
};

} // namespace zarvi::test
