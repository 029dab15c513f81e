/*
 * Builds texts from patterns with named places such as "{count}". TextEntry::call checks the given
 * names against the entry's parameters, puts the values in parameter order and hands them to
 * fillTextPattern, which does the replacing. Both look names up through paramIndex, so a value's
 * position in the array must equal its name's position in the list.
 */
#include "localization/text_entry.h"

#include <QLocale>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <vector>

namespace zarvi {

namespace {

bool isNameStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

int paramIndex(const TextParamList& params, QStringView name)
{
    for (int i = 0; i < params.count; ++i) {
        if (name == QLatin1StringView(params.names[i]))
            return i;
    }
    return -1;
}

} // namespace

// The shortest form that reads back as the same number: 0.1 gives "0.1" and 3.0 gives "3".
TextArg::TextArg(double number) : m_text(QString::number(number, 'g', QLocale::FloatingPointShortest)) {}

TextArg::TextArg(const QVariant& value) : m_text(value.toString()) {}

const QString& TextEntry::text() const
{
    // Static because the function returns a reference, which must outlive the call.
    static const QString empty;
    return m_text ? *m_text : empty;
}

QStringList TextEntry::parameters() const
{
    QStringList names;
    for (int i = 0; i < m_params.count; ++i)
        names.append(QLatin1StringView(m_params.names[i]));
    return names;
}

std::optional<QString> TextEntry::call(const QVariantMap& arguments, QString* error) const
{
    auto fail = [error](const QString& reason) -> std::optional<QString> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!isParametrised())
        return fail(isNull() ? QStringLiteral("no such key") : QStringLiteral("the text takes no arguments"));
    // Unknown names are checked first, so a call with one unknown and one missing argument reports
    // the unknown one.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        if (paramIndex(m_params, it.key()) < 0)
            return fail(QStringLiteral("the text takes no argument named '%1'").arg(it.key()));
    }
    std::vector<QString> values(static_cast<size_t>(m_params.count));
    for (int i = 0; i < m_params.count; ++i) {
        const auto found = arguments.constFind(QLatin1StringView(m_params.names[i]));
        if (found == arguments.cend())
            return fail(QStringLiteral("the argument '%1' is missing").arg(QLatin1StringView(m_params.names[i])));
        values[static_cast<size_t>(i)] = TextArg(found.value()).text();
    }
    return fillTextPattern(*m_text, m_params, values.data());
}

// One pass from left to right; inserted values are not scanned again, so a value "{count}" stays
// as it is. With count = 3, "{count} files" has its closing brace at index 6, so copying resumes
// at 7 and gives "3 files".
QString fillTextPattern(const QString& pattern, const TextParamList& params, const QString* values)
{
    QString out;
    out.reserve(pattern.size() + 16);
    const qsizetype size = pattern.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (pattern[i] != u'{' || i + 1 >= size || !isNameStart(pattern[i + 1]))
            continue;
        qsizetype end = i + 1;
        while (end < size && isNameChar(pattern[end]))
            ++end;
        // Nothing is copied yet and the scan goes on at the next character, so in "{a{count}" the
        // inner place is still found.
        if (end >= size || pattern[end] != u'}')
            continue;
        const int index = paramIndex(params, QStringView(pattern).mid(i + 1, end - i - 1));
        if (index < 0)
            continue;
        out += QStringView(pattern).mid(copied, i - copied);
        out += values[index];
        copied = end + 1;
        i = end;
    }
    out += QStringView(pattern).mid(copied);
    return out;
}

} // namespace zarvi
