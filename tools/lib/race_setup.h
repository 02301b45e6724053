// A race without a window, set up the way the game does it, for racesim and
// the race benchmarks, so that both measure the same thing. Tooling, not game
// code.
#pragma once

#include <string>

struct RaceRiders;

// Opens the data folders as they stand in the environment (ZV_HOME or the
// program's folder, and the per-user folder), builds the track and demo lists,
// selects the track folder for the next race start, puts the run options back
// to their defaults and creates the physics world. false with a message when
// the data folders hold no such track.
bool race_setup_data(const char *track, std::string &error);

// The benchmarks' set-up over the built base pack in data_dir alone (no
// per-user folder): race_setup_data for the track, learning off, a fresh
// race. Ends the program when the track is missing.
void race_setup_shipped(const char *data_dir, const char *track);

// The whole lineup: slot 0 a scripted rider (the local player's slot) when
// scripted is set, then robots up to riders slots in all; the rest Empty.
// lineup must hold 40 values.
void race_setup_lineup(int riders, bool scripted, int *lineup);

// Frees the race's bikes and the track, ends the physics world and clears the
// race's state: the end of what race_setup_data began.
void race_setup_teardown();
