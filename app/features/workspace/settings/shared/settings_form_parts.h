#pragma once
// Small pieces the settings forms share: captions, dividers, the centred
// message and loader, and the clearing of a rebuilt layout.
#include <QString>
#include <QWidget>

class QLayout;

namespace zarvi {

namespace settings_form_parts {

// A caption in the settings panel's muted style.
QWidget* caption(const QString& text, QWidget* parent = nullptr);
// A one-pixel divider with room above and below.
QWidget* divider(QWidget* parent = nullptr);
// A centred line of grey text ("No templates available").
QWidget* centredMessage(const QString& text, QWidget* parent = nullptr);
// A centred turning indicator.
QWidget* centredLoader(QWidget* parent = nullptr);
// Deletes every item of the layout and the widgets it holds.
void clear(QLayout* layout);

} // namespace settings_form_parts

} // namespace zarvi
