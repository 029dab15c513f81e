#pragma once
// The outcome of a call whose failure the user is shown: its value, or the
// failure with the text it is shown with. Such a failure is expected (the
// service refused, the network is down), so it travels as a value; an
// exception stays the sign of something the application did not expect.
#include <QString>
#include <type_traits>
#include <utility>
#include <variant>

namespace zarvi {

// A failure as the user sees it: the text-tree key it is worded by and the
// text, already in the user's language. The key is empty when the text
// comes from elsewhere (the service's own message, a status line).
struct ShownFailure {
    QString key;
    QString text;

    // A failure worded by the text tree.
    static ShownFailure worded(QString key, QString text) { return {std::move(key), std::move(text)}; }
    // A failure whose text has no key of ours.
    static ShownFailure plain(QString text) { return {QString(), std::move(text)}; }

    bool operator==(const ShownFailure&) const = default;
};

template <typename T>
class Result {
    static_assert(!std::is_same_v<T, ShownFailure>, "a failure is no value");

public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(ShownFailure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    static Result failed(ShownFailure failure) { return Result(std::move(failure)); }

    bool isFailure() const { return m_state.index() == 1; }
    bool hasValue() const { return m_state.index() == 0; }

    // Only for a value.
    const T& value() const { return std::get<0>(m_state); }
    T& value() { return std::get<0>(m_state); }
    // The value, or `fallback` for a failure.
    T valueOr(T fallback) const { return hasValue() ? value() : std::move(fallback); }

    // Only for a failure.
    const ShownFailure& failure() const { return std::get<1>(m_state); }
    // The failure's text; empty for a value.
    QString failureText() const { return isFailure() ? failure().text : QString(); }
    // The failure's text-tree key; empty for a value or a text of no key.
    QString failureKey() const { return isFailure() ? failure().key : QString(); }

private:
    std::variant<T, ShownFailure> m_state;
};

} // namespace zarvi
