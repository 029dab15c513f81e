#include "platform/plugins.h"
