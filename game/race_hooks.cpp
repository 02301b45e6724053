#include "game/race_hooks.h"

void tex_generation_advance_placeholder() {}
void tex_model_purge_placeholder() {}
