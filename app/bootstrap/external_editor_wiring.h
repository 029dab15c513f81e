#pragma once
// Installs the external image editor's parts: the preferences' refresh of
// the editor's install state, and the open service under the interfaces the
// editor buttons and the export queue find it by.
namespace zarvi {

void installExternalEditor();

} // namespace zarvi
