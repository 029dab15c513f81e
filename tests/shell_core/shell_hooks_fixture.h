#pragma once
#include "core/clock.h"
#include "utils/helpers/shell_services.h"

#include <QList>
#include <QPair>
#include <gtest/gtest.h>

namespace zarvi::test {

// Installs the shell hooks with a text tree of a few keys, a chosen
// language and recording notifications; restores everything afterwards.
class ShellHooksFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellServiceHooks hooks;
        hooks.languageCode = [this] { return language; };
        hooks.textAt = [this](const QString& keyPath, const QVariantMap& params) -> std::optional<QString> {
            if (!texts.contains(keyPath))
                return std::nullopt;
            return ShellServices::fillPlaceholders(texts.value(keyPath), params);
        };
        hooks.translate = [this](const QString& key, const QJsonObject&) -> std::optional<QString> {
            if (texts.contains(key))
                return texts.value(key);
            if (key.startsWith(QLatin1String("error.")) && texts.contains(key.mid(6)))
                return texts.value(key.mid(6));
            return std::nullopt;
        };
        hooks.warningSnackBar = [this](const QString& title, const QString& message) {
            warnings.append({title, message});
        };
        hooks.errorSnackBar = [this](const QString& title, const QString& message) { errors.append({title, message}); };
        ShellServices::install(std::move(hooks));
        Clock::setInstance(&clock);
    }
    void TearDown() override
    {
        Clock::setInstance(nullptr);
        ShellServices::reset();
    }

    QString language = QStringLiteral("en");
    QHash<QString, QString> texts;
    QList<QPair<QString, QString>> warnings;
    QList<QPair<QString, QString>> errors;
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
};

} // namespace zarvi::test
