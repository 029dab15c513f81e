#pragma once
#include <QString>

namespace zarvi {

// Text limits counted in UTF-16 units, as the service counts them.
struct TextLimit {
    TextLimit() = delete;

    // The first `limit` units of `text`; a cut that would leave the high
    // half of a surrogate pair at the end steps back before it, so the
    // result never ends in a broken character (it may then be one unit
    // shorter than the limit).
    static QString cut(const QString& text, int limit)
    {
        if (limit <= 0)
            return {};
        if (text.size() <= limit)
            return text;
        qsizetype end = limit;
        if (text.at(end - 1).isHighSurrogate())
            --end;
        return text.left(end);
    }
};

} // namespace zarvi
