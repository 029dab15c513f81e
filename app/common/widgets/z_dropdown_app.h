#pragma once
#include <QColor>
#include <QComboBox>
#include <QMargins>
#include <QVariant>
#include <functional>
#include <optional>

class QLineEdit;

namespace zarvi {

// The configuration of a ZDropdownApp.
struct ZDropdownOptions {
    QString hintText{};
    std::optional<int> menuHeight{};
    bool enableFilter = false;
    bool enableSearch = false;
    bool requestFocusOnTap = false;
    std::optional<QColor> fillColor{};
    std::optional<QMargins> contentPadding{};
    // Fixed height unless given (min, max).
    std::optional<std::pair<int, int>> heightConstraints{};
    QString trailingIcon{};
    QString selectedTrailingIcon{};
    // An outside text controller: the field shows and edits its text.
    QLineEdit* textController = nullptr;
};

// The dark dropdown field: exactly as wide as its parent allows, filled
// (0xFF161618 unless told), padded 12 by 15 and 48 high unless told, with
// a 1.2 px outline that turns brand red with the focus. Entries can be
// filtered and searched by typing.
class ZDropdownAppBase : public QComboBox {
    Q_OBJECT
public:
    using Options = ZDropdownOptions;
    static constexpr int kDefaultHeight = 48;
    static constexpr const char* kChevronDown = ":/zarvi/icons/chevron-down.svg";
    static constexpr const char* kChevronUp = ":/zarvi/icons/chevron-up.svg";

    explicit ZDropdownAppBase(Options options, QWidget* parent = nullptr);
    const Options& options() const { return m_options; }
    QColor fillColor() const;
    QMargins contentPadding() const;
    bool hasError() const { return m_error; }
    void setError(bool error);
    // The style of the drop-down's lists: the theme's field colours.
    static QString listStyleSheet();

    void showPopup() override;
    void hidePopup() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void entrySelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void themeLists();

    Options m_options;
    bool m_open = false;
    bool m_error = false;
};

// The typed form: entries of (label, value of T).
template <class T>
class ZDropdownApp : public ZDropdownAppBase {
public:
    struct Entry {
        QString label;
        T value;
    };
    ZDropdownApp(QList<Entry> entries, std::optional<T> initialSelection, std::function<void(const T&)> onSelected,
                 Options options = {}, QWidget* parent = nullptr)
        : ZDropdownAppBase(std::move(options), parent),
          m_entries(std::move(entries)),
          m_onSelected(std::move(onSelected))
    {
        for (const Entry& e : m_entries)
            addItem(e.label);
        setCurrentIndex(-1);
        if (initialSelection)
            for (int i = 0; i < m_entries.size(); ++i)
                if (m_entries.at(i).value == *initialSelection)
                    setCurrentIndex(i);
        QObject::connect(this, &ZDropdownAppBase::entrySelected, this, [this](int index) {
            if (index >= 0 && index < m_entries.size() && m_onSelected)
                m_onSelected(m_entries.at(index).value);
        });
    }
    std::optional<T> selectedValue() const
    {
        const int i = currentIndex();
        if (i < 0 || i >= m_entries.size())
            return std::nullopt;
        return m_entries.at(i).value;
    }

private:
    QList<Entry> m_entries;
    std::function<void(const T&)> m_onSelected;
};

} // namespace zarvi
