#pragma once
// Installs the external image editor's parts: the preferences' refresh of
// the editor's install state.
namespace zarvi {

void installExternalEditor();

} // namespace zarvi
