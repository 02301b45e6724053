/*
 * Stands in for network and engine-sound calls; the queue call checks the connection but leaves
 * its arguments unused.
 */
#include "game/menu_hooks.h"

#include "core/console.h"
#include "net/net.h"

void net_leave_server_placeholder() {}

int net_queue_reliable_placeholder(int, const uint8_t *, int) {
    if (!net_online()) {
        console_print("Not connected to server");
        return 0;
    }
    return 1;
}

void engsound_set_pipe_taps_placeholder(int, float, float, float, int, int) {}
