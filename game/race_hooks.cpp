#include "game/race_hooks.h"

void race_loading_screen_placeholder(const char *) {}
void engsound_bike_init_placeholder(int, BikeState *) {}
void engsound_free_placeholder(int) {}
void camera_free_move_placeholder(const float *) {}
