// Skorvan: the program's entry point.
#include "core/console.h"
#include "core/fs.h"
#include "platform/velk_message_box.h"

#include "game_data_digest.h"

#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    // Standard output may carry the PPM video stream; on this platform it is
    // binary already.

    // Nothing else has started yet. A failed start ends with status 1 so
    // scripts and launchers see it.
    if (!fs_check_game_data(kGameDataDigest)) {
        velk_message_box("Problem starting Skorvan", "Can't find game data\n");
        return 1;
    }
    console_clear();

    // Placeholder until the settings, the command line and the window exist:
    // the start-up stops after the data check.
    std::fputs("Skorvan: game data found; the settings, command line and game window are not built yet, "
               "so start-up stops here.\n",
               stderr);
    return 0;
}
