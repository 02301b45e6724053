/*
 * Runs the software mixer into one heap block, with no thread and no lock. Opening allocates the
 * block and points the mixer's sums and output into it; each read-back call mixes the next
 * fragment over the last one. The handle given out is the address of the mixer itself, which sound
 * creation and read-back cast back. Sound operations other than creation go straight to the
 * mixer's functions.
 */
#include "platform/velk_readback.h"

#include "platform/velk_log.h"
#include "platform/velk_mixer.h"
#include "platform/velk_options.h"

#include <cstdlib>

namespace {

struct ReadbackState {
    VelkMixer mixer{};
    void *buffers = nullptr; // left sums, right sums, then the interleaved output
};

ReadbackState g_rb;

// Bytes per fragment sample: two 32-bit sums and two output bytes.
constexpr int64_t kBytesPerSample = 10;

VelkMixer *mixer_of(VelkAudio *audio) { return reinterpret_cast<VelkMixer *>(audio); }

VelkSound *rb_sound_create(VelkAudio *audio, int count, const unsigned char *samples, int rate) {
    return velk_mix_sound_create(mixer_of(audio), count, samples, rate);
}

} // namespace

VelkAudio *velk_rb_open_readback(VelkWindow *, int rate, int samples_per_fragment) {
    velk_log("Opening readback audio...\n");
    // A non-null buffers pointer doubles as the open mark: a second open is refused until
    // velk_rb_close clears it.
    if (g_rb.buffers || rate <= 0 || samples_per_fragment <= 0 ||
        samples_per_fragment > kVelkMixMaxLength) {
        return nullptr;
    }
    const int64_t n = samples_per_fragment;
    g_rb.buffers = std::malloc(static_cast<size_t>(n * kBytesPerSample));
    if (!g_rb.buffers) {
        velk_log("Malloc failed\n");
        return nullptr;
    }
    VelkMixer &m = g_rb.mixer;
    // The sums come first, as the start of a malloc block is aligned for int32_t. With 100 samples
    // the left sums start at byte 0, the right at 400 and the 200 output bytes at 800.
    m.left_sums = static_cast<int32_t *>(g_rb.buffers);
    m.right_sums = m.left_sums + n;
    m.output = m.right_sums + n;
    m.voice_limit = velk_option_int("sound-channels", 16);
    m.stereo = 1;
    m.rate = rate;
    m.samples_per_fragment = samples_per_fragment;
    m.bits16 = 0;
    velk_log("Audio opened!\n");
    return reinterpret_cast<VelkAudio *>(&g_rb.mixer);
}

VelkAudio *velk_rb_open(VelkWindow *) { return nullptr; }

void velk_rb_close(VelkAudio *) {
    velk_mix_clear_lists();
    std::free(g_rb.buffers);
    g_rb = ReadbackState{};
}

int velk_rb_update(VelkAudio *) { return 1; }

const unsigned char *velk_rb_read_back(VelkAudio *audio) {
    VelkMixer *m = mixer_of(audio);
    if (!m || !g_rb.buffers) return nullptr;
    velk_mix_fragment(m);
    return static_cast<const unsigned char *>(m->output);
}

const VelkDriverTable velk_rb_driver = {
    velk_rb_open,
    velk_rb_open_readback,
    velk_rb_close,
    velk_rb_update,
    velk_rb_read_back,
    rb_sound_create,
    velk_mix_sound_copy,
    velk_mix_sound_free,
    velk_mix_sound_play,
    velk_mix_sound_stop,
    velk_mix_set_rate,
    velk_mix_set_volume,
    velk_mix_set_pan,
    velk_mix_set_loop,
    velk_mix_sound_position,
    velk_mix_sound_write,
};
