/*
 * Splits a multipart/form-data body into its parts in one forward pass. The boundary comes from
 * the content type through parameter(), which also reads the name and file name of each part. The
 * result is all the parts or nothing: a form that breaks off yields no partial list. Part bodies
 * are views, so the caller must keep the body's bytes alive and unchanged while it uses them.
 */
#include "tools/local_service/routes/multipart_form.h"

#include <QUrl>

namespace zarvi::local_service {

namespace {

// The value of `key` in a header such as
// `form-data; name="files"; filename="a.png"` (quotes removed).
std::optional<QString> parameter(QByteArrayView header, QByteArrayView key)
{
    const QList<QByteArray> pieces = header.toByteArray().split(';');
    for (QByteArray piece : pieces) {
        piece = piece.trimmed();
        const qsizetype equals = piece.indexOf('=');
        // Only the name in the header is lowercased, so key must be given in lower case. Pieces
        // without "=", such as the leading "form-data", are skipped.
        if (equals <= 0 || piece.left(equals).trimmed().toLower() != key)
            continue;
        QByteArray value = piece.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        // The client writes a quote inside a value as %22.
        value.replace("%22", "\"");
        return QString::fromUtf8(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<QList<FormPart>> parseMultipartForm(const QByteArray& contentType, const QByteArray& body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const std::optional<QString> boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary->toUtf8();
    const QByteArrayView all(body);

    QList<FormPart> parts;
    qsizetype position = all.indexOf(delimiter);
    if (position < 0)
        return std::nullopt;
    while (true) {
        // At the top of each turn position is on the first byte of a delimiter. The two bytes
        // after it decide: "--" ends the form, a line break starts a part.
        position += delimiter.size();
        if (position + 2 > all.size())
            return std::nullopt;
        if (all.sliced(position).startsWith("--"))
            return parts; // the closing delimiter
        if (!all.sliced(position).startsWith("\r\n"))
            return std::nullopt;
        position += 2;
        const qsizetype headersEnd = all.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            return std::nullopt;
        FormPart part;
        // Splitting at the line feed leaves a carriage return at the end of a line, which
        // trimmed() removes.
        for (QByteArrayView line : all.sliced(position, headersEnd - position).toByteArray().split('\n')) {
            const QByteArray text = line.toByteArray().trimmed();
            const qsizetype colon = text.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = text.left(colon).trimmed().toLower();
            const QByteArray value = text.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = parameter(value, "name").value_or(QString());
                part.fileName = parameter(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        const qsizetype bodyStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the body.
        const qsizetype next = all.indexOf("\r\n" + delimiter, bodyStart);
        if (next < 0)
            return std::nullopt;
        part.body = all.sliced(bodyStart, next - bodyStart);
        parts.append(part);
        // Skips that line break, so position is on the delimiter's dashes again, as the next turn
        // expects.
        position = next + 2;
    }
}

} // namespace zarvi::local_service
