#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zarvi::host {

// An argument in the system's encoding as text; an argument that is not valid
// in that encoding becomes the empty text.
QString argumentToText(const QByteArray& argument);

// The command-line arguments without the program name, in order, empty ones
// kept.
QStringList commandLineArguments(int argc, const char* const* argv);

} // namespace zarvi::host
