#pragma once
#include <QString>

namespace zarvi {

// The broker endpoint of the application's settings (RABBITMQ_URL), read
// anew at every connect. The URL's path is not used: the virtual host is
// always "/".
class ZRabbitMQ {
public:
    ZRabbitMQ() = delete;
    static QString host();
    static int port();
    static QString user();
    static QString pass();
};

} // namespace zarvi
