// Demos: recordings of a race as a short text header naming the track and
// each recorded rider, then one packed rider frame per recorded rider and
// tick. Recording while a race runs, playback with skip and rewind, and the
// time trial's "lastlap" and "fastlap" files whose fastest lap rides again
// as ghosts.
#pragma once

#include "bike/frame.h"

#include <cstdint>
#include <string>

struct BikeState;

constexpr int kDemoMaxRiders = 40;
constexpr int kDemoLineMax = 1023;          // bytes of a header line, line feed included
constexpr int kDemoDefaultGateDrop = 1792;  // 14 s, when the header does not give it
constexpr const char *kDemoDefaultName = "@demos/default.zvdemo";
constexpr const char *kDemoExtension = ".zvdemo";

struct DemoRider {
    const char *bike_model;   // interned, or null
    const char *rider_body_texture;
    const char *bike_texture;
    const char *wheels_texture;
    const char *head_texture;
    char plate[4];            // at most 3 characters
};

struct DemoHeader {
    int32_t version;      // 4 or 5
    int32_t rider_count;  // 0 when no demo is open
    int64_t first_frame_offset;
    const char *track_name; // interned track folder, or null
    DemoRider riders[kDemoMaxRiders];
};

// ---- Demo state ------------------------------------------------------------

// Name under which the next recording is kept ("namedemo"): ".zvdemo" is
// appended when missing. Names that are not safe data names, or longer than
// 1023 characters, are refused: 0 and a console line. Empty clears it.
int demo_set_save_name(const char *name);
const std::string &demo_save_name();
// The demo to play (Playback screen, command line); null or empty = none.
void demo_set_chosen_file(const char *name);
const DemoHeader &demo_header();
int demo_is_recording();
int demo_is_playing();
// The name of the file being recorded ("" when not recording).
const std::string &demo_recording_name();

// ---- Recording -------------------------------------------------------------

// Opens the recording (the track's lastlap file in single-rider mode, else
// the default demo) and writes the header for the riders recorded now. The
// set of recorded slots stays fixed until the recording stops. Nothing (and
// no message) when the file cannot be created.
void demo_record_start();
// Appends this tick's frames of the recorded riders and flushes.
void demo_record_frame();
// Closes the recording and puts it in place; with a save name set, the file
// that was recorded is renamed to "@demos/" + save name and the name cleared.
void demo_record_stop();

// ---- Playback --------------------------------------------------------------

// Opens the chosen demo (in single-rider mode the track's fastlap file, else
// the default demo) and reads its header; on success the race clock takes
// the header's time limit, laps (when given) and gate drop, and the file
// waits at the first frame. 0 with the file closed on any failure.
int demo_playback_open();
// Closes the playing demo; the header's rider count becomes 0.
void demo_playback_close();
// One tick of frames for the replayed slots, in slot order; frames of demo
// riders without a slot are skipped.
void demo_playback_read_tick();
// The gate test of the replayed riders, run by the race tick right after the
// frames are read. A live rider's gate test sees the pose of the next frame
// one tick before it is recorded, so a replayed rider's passes are stamped
// with the tick before: the replay then gives the race's own pass ticks and
// results. Offline only.
void demo_playback_check_gates();
// Skip (+) or rewind (-) by seconds, only during pure playback. After it the
// race is at the asked tick, as if played there from the start.
void demo_playback_seek(float seconds);

// Parses a header from a file positioned at its start. 1 on success (the
// file then stands at the first frame), 0 with out cleared otherwise.
struct VFile;
int demo_read_header(VFile *file, DemoHeader &out);

// ---- Time trial ------------------------------------------------------------

// The single rider completed a lap: lap times, the fastlap file, a new
// recording and the ghosts of the fastlap file in slots 1 up.
void demo_ghost_lap_cycle();

// Back to no recording and no playback (a recording is put in place), no
// names. For tests and shutdown.
void demo_reset();
