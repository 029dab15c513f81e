#include "host/command_line.h"

#include <QStringDecoder>

namespace zarvi::host {

QString argumentToText(const QByteArray& argument)
{
    if (argument.isEmpty())
        return {};
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    QString text = decoder(argument);
    if (decoder.hasError())
        return {};
    return text;
}

QStringList commandLineArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    if (!argv)
        return arguments;
    for (int i = 1; i < argc; ++i)
        arguments << argumentToText(QByteArray(argv[i] ? argv[i] : ""));
    return arguments;
}

} // namespace zarvi::host
