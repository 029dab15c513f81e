#pragma once
// Installs the header's feedback button: it prepares a report (page name,
// main image, window capture) and opens the feedback dialog.
namespace zarvi {

void installFeedback();

} // namespace zarvi
