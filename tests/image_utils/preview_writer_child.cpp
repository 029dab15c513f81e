// A process that writes one downscaled preview and stops for good after the
// first chunk of the file went out, so that a test can kill it mid-write.
//   zarvi_preview_writer_child <temporary root> <source> <cache key> <cap>
#include "utils/image/z_image_utils.h"

#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include <qcoro/qcorotask.h>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    qputenv("TMPDIR", argv[1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString source = QString::fromLocal8Bit(argv[2]);
    const QString key = QString::fromLocal8Bit(argv[3]);
    const int cap = QByteArray(argv[4]).toInt();

    zarvi::ZImageUtils::setPreviewChunkWrittenHook([](qint64 written, qint64 total) {
        std::fprintf(stderr, "MIDWRITE %lld of %lld\n", static_cast<long long>(written), static_cast<long long>(total));
        std::fflush(stderr);
        for (;;)
            QThread::sleep(60);
    });
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto making = zarvi::ZImageUtils::createPreviewFileIfNeeded(QStringLiteral("kill_test"), cap, source, key);
            co_await making;
            std::fprintf(stderr, "FINISHED\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "FAILED %s\n", e.what());
        }
        app.exit(0);
    };
    QTimer::singleShot(0, &app, [&] { run(); });
    return app.exec();
}
