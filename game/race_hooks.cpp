#include "game/race_hooks.h"

void race_loading_screen_placeholder(const char *) {}
int demo_playback_open_placeholder() { return 0; }
const char *demo_track_folder_placeholder() { return ""; }
void demo_playback_close_placeholder() {}
void demo_playback_read_tick_placeholder() {}
void demo_record_start_placeholder() {}
void demo_record_stop_placeholder() {}
void demo_record_frame_placeholder() {}
void demo_ghost_lap_cycle_placeholder() {}
void engsound_bike_init_placeholder(int, BikeState *) {}
void engsound_free_placeholder(int) {}
void tex_generation_advance_placeholder() {}
void tex_model_purge_placeholder() {}
void camera_free_move_placeholder(const float *) {}
