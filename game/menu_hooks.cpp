#include "game/menu_hooks.h"

void render_stats_reset_placeholder() {}
