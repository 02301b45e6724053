// Skorvan: the program's entry point.
#include "core/console.h"
#include "platform/velk_log.h"

#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    // Standard output may carry the PPM video stream; on this platform it is
    // binary already.

    // The start-up data check and everything after it come with the file
    // layer; so far the game clears its message history and stops.
    console_clear();
    std::fputs("Skorvan: the game window is not built yet; nothing to run.\n", stderr);
    return 0;
}
