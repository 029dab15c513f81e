#pragma once
// Small implementations of the shell's service interfaces for the framework
// tests, and a capture of the debug lines.
#include "core/shell_services.h"
#include "utils/storage/key_value_store.h"

#include <QMutex>
#include <QStringList>

namespace zarvi::test {

class TestSession final : public SessionState {
public:
    explicit TestSession(KeyValueStore& store) : m_store(store) {}
    bool isSigningOut() const override { return signingOut; }
    KeyValueStore& sessionStore() const override { return m_store; }
    QCoro::Task<> checkSession() override
    {
        ++sessionChecks;
        co_return;
    }
    bool signingOut = false;
    int sessionChecks = 0;

private:
    KeyValueStore& m_store;
};

class TestHeader final : public PageHeader {
public:
    void clearHeader() override { ++clears; }
    int clears = 0;
};

class TestSidebar final : public SidebarSelection {
public:
    void setActiveItem(const QString& route) override { active = route; }
    QString active;
};

// Collects every debug line written while it lives.
class DebugLines {
public:
    DebugLines();
    ~DebugLines();
    QStringList lines() const;
    bool contains(const QString& line) const { return lines().contains(line); }
    QStringList matching(const QString& prefix) const;

private:
    QtMessageHandler m_previous;
};

} // namespace zarvi::test
