#pragma once
#include "tools/local_service/local_photo_service.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>
#include <memory>

namespace zarvi::test {

struct HttpReply {
    int status = 0;
    QJsonObject body;
    QByteArray raw;
};

// A local photo service on a free loopback port for the test's duration.
class LocalServiceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    local_service::LocalPhotoService& service() { return *m_service; }
    QUrl url(const QString& path) const;
    // Blocking helpers for tests only: they spin the event loop until the
    // reply arrives.
    HttpReply get(const QString& path);
    HttpReply post(const QString& path, const QJsonObject& body);

private:
    HttpReply finish(class QNetworkReply* reply);

    std::unique_ptr<local_service::LocalPhotoService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace zarvi::test
