#pragma once
#include <QString>

namespace zarvi {

// Shows the errors of a batch submission of add-on jobs to the user.
class AddonErrorHandler {
public:
    // `reply` is the batch-submit reply; its combined error message (the
    // distinct texts of its failed results, or its own error) is shown as an
    // error notification titled `error.general.title`. An empty text shows
    // nothing.
    template <typename BatchSubmitResponse>
    static void handleBatchSubmitError(const BatchSubmitResponse& reply)
    {
        showCombinedErrorMessage(reply.getCombinedErrorMessage());
    }

    static void showCombinedErrorMessage(const QString& combinedMessage);
};

} // namespace zarvi
