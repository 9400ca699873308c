#pragma once
// A brush that repeats a small bitmap resource (stripes, hatching). Its
// pattern is aligned to the device context's brush origin: painting a
// window through an off-screen bitmap keeps the pattern where the window
// would draw it when the origin is set to the window's own offset.
#include "framework/Gdi.h"

#include <windows.h>

// A pattern brush of the bitmap resource; an empty brush when the bitmap is
// missing (callers fill with a plain colour then).
CBrush LoadPatternBrush(UINT bitmapId);
