#pragma once
// The settings forms of the add-ons, chosen by the add-on's key. Each
// tool's form registers a factory for its keys (aliases included) when its
// owner is part of the program; the panel asks for the form of the open
// add-on and gets the generic form (a tip and a hint) where no tool form is
// registered.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace zarvi {

// The generic form of add-ons without options: an idea icon and one hint.
class BaseSettingsForm : public QWidget {
    Q_OBJECT
public:
    static inline const QString kIdeaIcon = QStringLiteral("assets/icons/idea-icon.svg");
    // No hint: the default hint.
    explicit BaseSettingsForm(std::optional<QString> hint = std::nullopt, QWidget* parent = nullptr);
    QString hint() const;
    static QString defaultHint();

private:
    QLabel* m_hint;
};

class AddonSettingsForms {
public:
    AddonSettingsForms() = delete;

    using Factory = std::function<QWidget*()>;
    // The form of these keys (compared exactly).
    static void install(const QStringList& keys, Factory factory);
    static void uninstall(const QStringList& keys);
    static bool isInstalled(const QString& key);
    static void clear();

    // The form of `key`: its registered form; else the generic form with
    // the hint of that key, where `description` (the add-on's) stands in
    // for a tool form that is not there yet.
    static QWidget* create(const QString& key, const QString& description = {});
    // The hint of the keys that use the generic form; none for a key that
    // has a tool form of its own.
    static std::optional<QString> genericHintFor(const QString& key);
};

} // namespace zarvi
