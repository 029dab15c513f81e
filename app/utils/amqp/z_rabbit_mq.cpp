#include "utils/amqp/z_rabbit_mq.h"

#include "config/app_config.h"

namespace zarvi {

QString ZRabbitMQ::host()
{
    return AppConfig::instance().rabbitMqHost();
}
int ZRabbitMQ::port()
{
    return AppConfig::instance().rabbitMqPort();
}
QString ZRabbitMQ::user()
{
    return AppConfig::instance().rabbitMqUser();
}
QString ZRabbitMQ::pass()
{
    return AppConfig::instance().rabbitMqPass();
}

} // namespace zarvi
