#pragma once
#include "platform/external_editor.h"

namespace zarvi::platform::linux_impl {

// The external image editor is not made for Linux: nothing is found, no
// picked path is accepted and nothing is started.
class LinuxExternalEditor final : public ExternalEditor {
    Q_OBJECT
public:
    using ExternalEditor::ExternalEditor;

    bool canLaunch() const override { return false; }
    QCoro::Task<QStringList> installCandidates() override;
    QCoro::Task<QString> executableAt(QString path) override;
};

} // namespace zarvi::platform::linux_impl
