/*
 * Hands the game's sound calls to whichever driver table is current. A successful open stores the
 * table and its handle together in one shared state and registers a close for the out-of-memory
 * exit; closing clears both. An open has to come first, since without a current driver the
 * forwarders answer 0 or null and reach no driver.
 */
#include "platform/velk_audio.h"

#include "core/mem.h"
#include "platform/velk_options.h"

namespace {

struct AudioFrontState {
    const VelkDriverTable *current = nullptr;
    VelkAudio *audio = nullptr; // what the current driver's open gave
};

AudioFrontState g_audio;

// A failed open passes through as null with the shared state untouched, which lets velk_audio_open
// go on to its next driver.
VelkAudio *make_current(const VelkDriverTable *driver, VelkAudio *audio) {
    if (!audio) return nullptr;
    g_audio.current = driver;
    g_audio.audio = audio;
    // The out-of-memory exit closes the driver before its message box.
    MemExitHooks hooks = mem_exit_hooks();
    // The hook stays registered after a close; velk_audio_close_current then finds no driver and
    // returns.
    hooks.audio_close = velk_audio_close_current;
    mem_set_exit_hooks(hooks);
    return audio;
}

} // namespace

VelkAudio *velk_audio_open(VelkWindow *window) {
    if (g_audio.current) return nullptr;
    if (velk_option_bool("dsnd", 1)) {
        if (VelkAudio *a = velk_ds_driver.open(window)) return make_current(&velk_ds_driver, a);
    }
    if (velk_option_bool("waveout", 1)) {
        if (VelkAudio *a = velk_wo_driver.open(window)) return make_current(&velk_wo_driver, a);
    }
    return nullptr;
}

VelkAudio *velk_audio_open_readback(VelkWindow *window, int rate, int samples_per_fragment) {
    // Over a current driver the waveOut thread would go on mixing the same
    // level lists: refused, as a second open is.
    if (g_audio.current) return nullptr;
    // No other driver is tried when this one fails.
    return make_current(&velk_rb_driver,
                        velk_rb_driver.open_readback(window, rate, samples_per_fragment));
}

void velk_audio_close(VelkAudio *audio) {
    if (!g_audio.current) return;
    const VelkDriverTable *driver = g_audio.current;
    // Cleared before the driver's own close runs, so a close reached again from inside it finds
    // nothing current and does not close twice.
    g_audio = AudioFrontState{};
    driver->close(audio);
}

// The handle is passed by value, so clearing the shared state inside velk_audio_close does not
// lose it.
void velk_audio_close_current() { velk_audio_close(g_audio.audio); }

const VelkDriverTable *velk_audio_driver() { return g_audio.current; }

int velk_audio_update(VelkAudio *audio) {
    return g_audio.current ? g_audio.current->update(audio) : 0;
}

const unsigned char *velk_audio_read_back(VelkAudio *audio) {
    return g_audio.current ? g_audio.current->read_back(audio) : nullptr;
}

VelkSound *velk_sound_create(VelkAudio *audio, int count, const unsigned char *samples, int rate) {
    return g_audio.current ? g_audio.current->sound_create(audio, count, samples, rate) : nullptr;
}

// The handle goes to the current table with no check of its origin: it must come from the driver
// that is current now.
VelkSound *velk_sound_copy(VelkSound *sound) {
    return g_audio.current ? g_audio.current->sound_copy(sound) : nullptr;
}

// After a close this reaches no driver, so sounds have to be freed before it.
void velk_sound_free(VelkSound *sound) {
    if (g_audio.current) g_audio.current->sound_free(sound);
}

int velk_sound_play(VelkSound *sound) {
    return g_audio.current ? g_audio.current->sound_play(sound) : 0;
}

int velk_sound_stop(VelkSound *sound) {
    return g_audio.current ? g_audio.current->sound_stop(sound) : 0;
}

int velk_sound_set_rate(VelkSound *sound, int rate) {
    return g_audio.current ? g_audio.current->sound_set_rate(sound, rate) : 0;
}

int velk_sound_set_volume(VelkSound *sound, int volume) {
    return g_audio.current ? g_audio.current->sound_set_volume(sound, volume) : 0;
}

int velk_sound_set_pan(VelkSound *sound, int pan) {
    return g_audio.current ? g_audio.current->sound_set_pan(sound, pan) : 0;
}

int velk_sound_set_loop(VelkSound *sound, int loop) {
    return g_audio.current ? g_audio.current->sound_set_loop(sound, loop) : 0;
}

int velk_sound_get_position(VelkSound *sound) {
    return g_audio.current ? g_audio.current->sound_get_position(sound) : 0;
}

int velk_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position) {
    return g_audio.current ? g_audio.current->sound_write(sound, count, samples, position) : 0;
}
