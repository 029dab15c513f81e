#pragma once
// The editor's built-in looks: six fixed lists compiled into the program,
// one per template tool. Entry 0 of every list is "Gốc", no template; the
// others carry a picture on the content host (CDN_HOST) under
// "cdn/<folder>/<n>.png".
#include <QList>
#include <QString>

namespace zarvi {

struct BuiltInTemplate {
    QString id; // "0" for no template, then "1", "2", … in list order
    QString name; // shown as it is in every language
    QString url; // empty for no template
};

// The id of the no-template entry.
inline const QString kNoTemplateId = QStringLiteral("0");

const QList<BuiltInTemplate>& makeupTemplates();
const QList<BuiltInTemplate>& lipstickTemplates();
const QList<BuiltInTemplate>& eyeBrowsTemplates();
const QList<BuiltInTemplate>& eyeLashesTemplates();
const QList<BuiltInTemplate>& eyeLinerTemplates();
const QList<BuiltInTemplate>& eyeShadowTemplates();

// The picture address of entry `n` of the list whose pictures live in
// `folder`, for a content host.
QString builtInTemplateUrl(const QString& cdnHost, const QString& folder, int n);

} // namespace zarvi
