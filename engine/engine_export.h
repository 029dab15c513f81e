#pragma once
#include <QtCore/qglobal.h>

#if defined(ZARVI_ENGINE_BUILD)
#define ZARVI_ENGINE_EXPORT Q_DECL_EXPORT
#else
#define ZARVI_ENGINE_EXPORT Q_DECL_IMPORT
#endif
