#pragma once
// Input formatters of the account forms. Each receives the old and the new
// edit value of a field and returns the value to use.
#include <QString>

namespace zarvi {

// A field's text with its selection and composing range (-1 when none).
struct TextEditValue {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;
    int composingStart = -1;
    int composingEnd = -1;

    bool hasComposing() const { return composingStart >= 0 && composingEnd >= 0; }
    friend bool operator==(const TextEditValue&, const TextEditValue&) = default;
};

class TextInputFormatter {
public:
    virtual ~TextInputFormatter() = default;
    virtual TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const = 0;
};

// Replaces Vietnamese accented letters by their base letters, one code unit
// for one, so the selection stays valid. A text without such letters comes
// back untouched.
class RemoveVietnameseAccentFormatter final : public TextInputFormatter {
public:
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const override;
    // The base letter of `c`, or `c` itself.
    static QChar baseLetter(QChar c);
    static QString removeAccents(const QString& text);
};

// Lower-cases the text (Unicode lower-casing), keeping the selection.
class LowerCaseTextInputFormatter final : public TextInputFormatter {
public:
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const override;
};

} // namespace zarvi
