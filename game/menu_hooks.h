// What the menus and the console call in parts of the game that are built
// later: the network client, the engine sounds and the render statistics.
// Each is a placeholder named after the function that replaces it.
#pragma once

#include <cstdint>

// Leaves the race server before a local race (nothing without a socket).
void net_leave_server_placeholder();
// Queues a reliable message of the given sub-type; without a socket it
// prints "Not connected to server" and returns 0.
int net_queue_reliable_placeholder(int sub_type, const uint8_t *payload, int length);
// The exhaust pipe of the slot's engine sound.
void engsound_set_pipe_taps_placeholder(int slot, float length, float spread, float gain,
                                        int first_tap, int last_tap);
