// The audio front: one of three interchangeable drivers (DirectSound, waveOut
// over the software mixer, read-back for capture) is current at a time, and
// the game calls it only through these functions.
#pragma once

struct VelkWindow;
// The open driver's own state; opaque to the game.
struct VelkAudio;
// A sound of the open driver: unsigned 8-bit mono samples, 128 = silence.
struct VelkSound;

// The 16 operations of a driver, in slot order.
struct VelkDriverTable {
    VelkAudio *(*open)(VelkWindow *window);
    VelkAudio *(*open_readback)(VelkWindow *window, int rate, int samples_per_fragment);
    void (*close)(VelkAudio *audio);
    int (*update)(VelkAudio *audio);
    const unsigned char *(*read_back)(VelkAudio *audio);
    VelkSound *(*sound_create)(VelkAudio *audio, int count, const unsigned char *samples,
                               int rate);
    VelkSound *(*sound_copy)(VelkSound *sound);
    void (*sound_free)(VelkSound *sound);
    int (*sound_play)(VelkSound *sound);
    int (*sound_stop)(VelkSound *sound);
    int (*sound_set_rate)(VelkSound *sound, int rate);
    int (*sound_set_volume)(VelkSound *sound, int volume);
    int (*sound_set_pan)(VelkSound *sound, int pan);
    int (*sound_set_loop)(VelkSound *sound, int loop);
    int (*sound_get_position)(VelkSound *sound);
    int (*sound_write)(VelkSound *sound, int count, const unsigned char *samples, int position);
};

// The three drivers (platform/velk_dsound.cpp, velk_waveout.cpp, velk_readback.cpp).
extern const VelkDriverTable velk_ds_driver;
extern const VelkDriverTable velk_wo_driver;
extern const VelkDriverTable velk_rb_driver;

// Opens sound output: null at once while a driver is current. Tries
// DirectSound when the platform option "dsnd" is on (default), then waveOut
// when "waveout" is on (default); null when neither opens, and the game runs
// silent. The window may be null.
VelkAudio *velk_audio_open(VelkWindow *window);

// Opens the read-back driver for audio capture at the given mixer rate and
// fragment length (the game uses 88320 Hz and 690 samples, one fragment per
// tick). Null while a driver is current or when it cannot open.
VelkAudio *velk_audio_open_readback(VelkWindow *window, int rate, int samples_per_fragment);

// Closes the current driver; afterwards no driver is current. Does nothing
// when none is current. Free the driver's sounds first: a closed driver's
// sounds are invalid (a software-mixer voice left playing is at least taken
// out of the shared level lists, so no later mixer reaches it).
void velk_audio_close(VelkAudio *audio);

// Closes the current driver with the handle it opened with; nothing when
// none is current. The out-of-memory exit calls it.
void velk_audio_close_current();

// The current driver's table, null when none. For tests and the log.
const VelkDriverTable *velk_audio_driver();

// Forwarders to the current driver, arguments unchanged. With no driver
// current they do nothing and give 0 (null).
int velk_audio_update(VelkAudio *audio);
// One mixed fragment (read-back only: 8-bit stereo, 2 bytes per sample), or null.
const unsigned char *velk_audio_read_back(VelkAudio *audio);
// count unsigned 8-bit mono samples at rate Hz (0: the driver's own rate, the
// mixer rate or 22050 Hz with DirectSound). The sound starts stopped, not
// looping, at full volume and centred.
VelkSound *velk_sound_create(VelkAudio *audio, int count, const unsigned char *samples, int rate);
VelkSound *velk_sound_copy(VelkSound *sound);
void velk_sound_free(VelkSound *sound);
int velk_sound_play(VelkSound *sound);
int velk_sound_stop(VelkSound *sound);
// Playback rate in samples per second.
int velk_sound_set_rate(VelkSound *sound, int rate);
// 0..32767.
int velk_sound_set_volume(VelkSound *sound, int volume);
// -32768 full left .. 32767 full right.
int velk_sound_set_pan(VelkSound *sound, int pan);
int velk_sound_set_loop(VelkSound *sound, int loop);
// Play position in samples.
int velk_sound_get_position(VelkSound *sound);
// Writes count samples into the sound from position on, wrapping at its end.
int velk_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position);
