#include "utils/formatters/text_input_formatters.h"

#include <QHash>
#include <algorithm>

namespace zarvi {

namespace {

const QHash<char16_t, char16_t>& accentTable()
{
    static const QHash<char16_t, char16_t> table = [] {
        const struct {
            char16_t base;
            const char16_t* letters;
        } groups[] = {
            {u'a', u"àáạảãâầấậẩẫăằắặẳẵ"},
            {u'A', u"ÀÁẠẢÃÂẦẤẬẨẪĂẰẮẶẲẴ"},
            {u'e', u"èéẹẻẽêềếệểễ"},
            {u'E', u"ÈÉẸẺẼÊỀẾỆỂỄ"},
            {u'i', u"ìíịỉĩ"},
            {u'I', u"ÌÍỊỈĨ"},
            {u'o', u"òóọỏõôồốộổỗơờớợởỡ"},
            {u'O', u"ÒÓỌỎÕÔỒỐỘỔỖƠỜỚỢỞỠ"},
            {u'u', u"ùúụủũưừứựửữ"},
            {u'U', u"ÙÚỤỦŨƯỪỨỰỬỮ"},
            {u'y', u"ỳýỵỷỹ"},
            {u'Y', u"ỲÝỴỶỸ"},
            {u'd', u"đ"},
            {u'D', u"Đ"},
        };
        QHash<char16_t, char16_t> built;
        for (const auto& group : groups) {
            for (const char16_t* p = group.letters; *p; ++p)
                built.insert(*p, group.base);
        }
        return built;
    }();
    return table;
}

} // namespace

QChar RemoveVietnameseAccentFormatter::baseLetter(QChar c)
{
    return QChar(accentTable().value(c.unicode(), c.unicode()));
}

QString RemoveVietnameseAccentFormatter::removeAccents(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        c = baseLetter(c);
    return out;
}

TextEditValue RemoveVietnameseAccentFormatter::formatEditUpdate(const TextEditValue& /*oldValue*/,
                                                                const TextEditValue& newValue) const
{
    const QString converted = removeAccents(newValue.text);
    if (converted == newValue.text)
        return newValue;
    TextEditValue result = newValue;
    result.text = converted;
    result.composingStart = -1;
    result.composingEnd = -1;
    return result;
}

TextEditValue LowerCaseTextInputFormatter::formatEditUpdate(const TextEditValue& /*oldValue*/,
                                                            const TextEditValue& newValue) const
{
    TextEditValue result = newValue;
    result.text = newValue.text.toLower();
    // A few letters lower-case to two code units: keep the caret inside.
    const int length = int(result.text.size());
    result.selectionStart = std::min(result.selectionStart, length);
    result.selectionEnd = std::min(result.selectionEnd, length);
    result.composingStart = -1;
    result.composingEnd = -1;
    return result;
}

} // namespace zarvi
