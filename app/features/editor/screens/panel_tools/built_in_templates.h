#pragma once
// The editor's built-in looks: six fixed lists compiled into the program,
// one per template tool. Entry 0 of every list is no template, shown as
// panelTools.noTemplate ("Gốc") in the user's language; the others carry a
// picture on the content host (CDN_HOST) under "cdn/<folder>/<n>.png".
#include <QList>
#include <QString>

namespace zarvi {

// The id of the no-template entry.
inline const QString kNoTemplateId = QStringLiteral("0");

struct BuiltInTemplate {
    QString id; // "0" for no template, then "1", "2", … in list order
    QString name; // the look's name, the same in every language; empty for no template
    QString url; // empty for no template

    // What the card shows: the look's name, or the no-template entry's
    // text in the current language.
    QString shownName() const;
};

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
