/*
 * Two hooks with empty bodies: a call ignores its arguments and changes nothing.
 */
#include "game/race_hooks.h"

void engsound_bike_init_placeholder(int, BikeState *) {}
void engsound_free_placeholder(int) {}
