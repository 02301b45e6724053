// The engine sound's synthesis written out sample by sample, exactly as its
// rules read: the reference the block-summed production loop is checked and
// measured against. Tooling, not game code.
#pragma once

#include "game/engine_sound.h"

#include <cstdint>

// Synthesises n samples into the ring from the write position on, drawing
// from the engine sound's own generator as the production loop does.
void engsound_reference_synthesise(EngineSound &s, const EngineInput &in, int n);

// clamp(round(y x 127 + 127), 0, 255) with the library's rounding.
uint8_t engsound_reference_byte(float y);
