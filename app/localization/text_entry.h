#pragma once
// The building blocks of the generated text tree (generated/translations.h):
// the argument of a parametrised text and the answer of a flat key map.
#include <QString>
#include <QStringView>
#include <QtCore/qcontainerfwd.h>
#include <concepts>
#include <optional>

namespace zarvi {

// One named argument of a parametrised text. The generated argument structs
// hold one TextArg per parameter; TextArg has no default, so leaving a
// parameter out of `{.count = 3}`-style initialisation does not compile.
// The value is inserted in its plain text form: integers in decimal, texts
// unchanged, other numbers in their shortest exact form. Nothing is
// formatted, trimmed or escaped.
class TextArg {
public:
    TextArg(const QString& text) : m_text(text) {}
    TextArg(QString&& text) : m_text(std::move(text)) {}
    TextArg(QStringView text) : m_text(text.toString()) {}
    TextArg(QLatin1StringView text) : m_text(text) {}
    TextArg(const char* utf8) : m_text(QString::fromUtf8(utf8)) {}
    TextArg(const char16_t* text) : m_text(QString::fromUtf16(text)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
             !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) TextArg(T number)
        : m_text(QString::number(number))
    {
    }
    TextArg(double number);
    TextArg(const QVariant& value);
    // A flag or a pointer is not a text argument.
    TextArg(bool) = delete;

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The parameter names of one key, the same in every locale.
struct TextParamList {
    const char* const* names = nullptr;
    int count = 0;
};

// The entry of a key in a locale's flat key map: nothing, a text, or a
// parametrised text that builds its text from named arguments.
class TextEntry {
public:
    TextEntry() = default;
    TextEntry(const QString* text, TextParamList params) : m_text(text), m_params(params) {}

    bool isNull() const { return m_text == nullptr; }
    bool isText() const { return m_text && m_params.count == 0; }
    bool isParametrised() const { return m_text && m_params.count > 0; }
    explicit operator bool() const { return !isNull(); }

    // The text of a plain entry (the same object the tree's member returns),
    // the pattern of a parametrised one, an empty text for a null entry.
    const QString& text() const;
    QStringList parameters() const;

    // Builds the text of a parametrised entry from exactly its parameters.
    // A missing parameter, a name the entry does not take, or an entry that
    // is not parametrised gives nothing and, if asked, the reason in `error`.
    std::optional<QString> call(const QVariantMap& arguments, QString* error = nullptr) const;

private:
    const QString* m_text = nullptr;
    TextParamList m_params;
};

// Replaces each "{name}" of `pattern` whose name is one of `params` with the
// value of that parameter (`values` in the order of `params`). Braces around
// anything else stay as they are.
QString fillTextPattern(const QString& pattern, const TextParamList& params, const QString* values);

} // namespace zarvi
