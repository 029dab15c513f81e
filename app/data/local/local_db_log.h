#pragma once
// The log category of the local database and its stores.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLocalDb)
