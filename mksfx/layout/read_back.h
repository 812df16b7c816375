// Reading a finished self-extractor back the way the extractor will, to make
// sure that it finds every record where the builder put it.
#pragma once
#include "layout/sfx_layout.h"

// Throws a BuildError describing the first thing that is off.
void CheckReadsBack(const SfxImage& image, const SfxTexts& texts);
