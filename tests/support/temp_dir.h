#pragma once
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zarvi::test {

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir() { EXPECT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QDir dir() const { return QDir(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

} // namespace zarvi::test
