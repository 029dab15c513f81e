#pragma once
#include <QString>
#include <exception>

namespace zarvi {

// How a failure that is neither the service's nor the application's own
// reads: as the bare text, or after "Unexpected error occurred: ".
enum class UnexpectedFailure { Plain, Prefixed };

// The text a signed-out or account page shows for a failed call: the
// message of the service's error or of the application's own exception,
// anything else as `style` says.
QString accountFailureText(std::exception_ptr failure, UnexpectedFailure style = UnexpectedFailure::Plain);

} // namespace zarvi
