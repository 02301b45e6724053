// Skorvan: the program's entry point.
#include "core/console.h"
#include "core/fs.h"
#include "game/config.h"
#include "game/run_options.h"
#include "game/main_run.h"
#include "game/series.h"
#include "game/startup.h"
#include "net/net.h"
#include "platform/velk_message_box.h"
#include "platform/velk_window.h"
#include "track/terrain.h"

#include "game_data_digest.h"

#include <csignal>
#include <cstdio>

int main(int argc, char **argv) {
    // Standard output may carry the PPM video stream; on this platform it is
    // binary already. A reader that goes away ends the stream, not the game.
    std::signal(SIGPIPE, SIG_IGN);

    // Nothing else has started yet. A failed start ends with status 1 so
    // scripts and launchers see it.
    if (!fs_check_game_data(kGameDataDigest)) {
        velk_message_box("Problem starting Skorvan", "Can't find game data\n");
        return 1;
    }

    Settings &settings = config();
    for (MenuText &entry : settings.server_history)
        ui_text_set(entry, "");
    console_clear();

    menu_build_video_mode_list(velk_display_modes());

    config_apply_stability_preset(static_cast<int>(settings.stability.value));
    config_fill_skin_choices(config_data_names());
    config_load();

    RunOptions &options = run_options();
    config_derive_render_options(options);

    MainFlags flags = main_flags_defaults();
    const OptionsResult parsed = main_parse_options(argc, argv, options, flags);
    if (!parsed.message.empty()) std::fputs(parsed.message.c_str(), stderr);
    if (parsed.outcome == OptionsOutcome::Fail) return 1;
    if (parsed.outcome == OptionsOutcome::OpenHome) {
        fs_open_home_folder();
        return 0;
    }

    // Every terrain the run loads takes these values.
    terrain_set_load_settings({options.terrain_detail, options.ground_texture_size,
                               options.debug_level});

    // A network race takes its track from the server.
    if (!options.connect_address.empty()) flags.track.clear();
    net_reset();
    net_set_connect_address(options.connect_address.c_str());

    TrackList &tracks = startup_tracks();
    if (startup_build_track_list(tracks, config_data_names(), options.debug_level) == 0) {
        std::fputs("No tracks found\n", stderr);
        return 1;
    }
    startup_build_demo_list(startup_demos(), config_data_names(), options.debug_level);

    series_load_all();

    startup_select_track(tracks, flags.track.c_str());

    FrameLoopState state = loop_state_defaults();
    if (main_start(flags, state)) main_loop(state);
    return main_shutdown();
}
