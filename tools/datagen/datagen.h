// The generator of the base data pack. Each asset family has one source file
// with one function, called from main in a fixed order, that adds its
// members to the pack. Everything is deterministic: fixed seeds, no clocks.
#pragma once

#include "tools/lib/dpk_writer.h"

// "base/version": which generation of the base data this pack is.
bool datagen_write_base(DpkWriter &pack);
