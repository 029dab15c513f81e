#pragma once
// The local photo service on a thread of its own, so that its work is not
// the UI thread's: started when made, stopped when destroyed; each call
// runs on the service's thread and returns when it is done there.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/media_files.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>

namespace zarvi::bench {

class ServiceThread {
public:
    ServiceThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        onThread([this] {
            m_service = std::make_unique<local_service::LocalPhotoService>();
            m_started = m_service->start();
        });
    }
    ~ServiceThread()
    {
        onThread([this] { m_service.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_started; }
    QUrl baseUrl()
    {
        QUrl url;
        onThread([&] { url = m_service->baseUrl(); });
        return url;
    }
    QUrl publish(const QString& name, const QByteArray& bytes, const QByteArray& type)
    {
        QUrl url;
        onThread([&] { url = local_service::MediaFiles::of(*m_service).publish(name, bytes, type); });
        return url;
    }

private:
    void onThread(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<local_service::LocalPhotoService> m_service;
    bool m_started = false;
};

} // namespace zarvi::bench
