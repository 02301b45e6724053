/*
 * Plays the mixer through a waveOut-style device from an audio thread. velk_wo_open fills the
 * single global state, opens the device, allocates the buffers and starts velk_wo_thread, which
 * mixes a fragment, queues it and then waits for an older one to finish, so the device sets the
 * pace. The sound calls go through the wrappers at the end, each holding an AudioLock around one
 * mixer call, as the thread does for its mix. velk_wo_close joins the thread before it frees what
 * the thread uses; an open that fails after the device was opened ends there too.
 */
#include "platform/velk_waveout.h"

#include "platform/host/host_clock.h"
#include "platform/velk_log.h"
#include "platform/velk_options.h"
#include "platform/velk_time.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace {

VelkWaveOutState g_wo;

// Holds the audio mutex for one mixer call; no lock when there is no mutex.
class AudioLock {
  public:
    // The pointer is kept so that the destructor unlocks the same mutex the constructor locked, or
    // none.
    AudioLock() : mutex_(g_wo.mutex) {
        if (mutex_) velk_audio_lock(mutex_);
    }
    ~AudioLock() {
        if (mutex_) velk_audio_unlock(mutex_);
    }
    AudioLock(const AudioLock &) = delete;
    AudioLock &operator=(const AudioLock &) = delete;

  private:
    std::recursive_mutex *mutex_;
};

// Skips the headers at the front of the allocation. With 688-byte fragments, index 2 starts 1376
// bytes past them.
unsigned char *fragment(int index) {
    return g_wo.memory + kVelkWaveBuffers * sizeof(HostWaveHeader) +
           static_cast<size_t>(index) * g_wo.fragment_bytes;
}

// Frees nothing, so velk_wo_close releases the pointers first. g_wo.thread is left alone: it has
// been joined, or was never started, whenever this runs.
void clear_state() {
    g_wo.device = nullptr;
    g_wo.fragments_written = 0;
    g_wo.mixahead = 0;
    g_wo.flags = 0;
    g_wo.memory = nullptr;
    g_wo.headers = nullptr;
    g_wo.fragment_bytes = 0;
    g_wo.thread_running = 0;
    g_wo.mutex = nullptr;
    g_wo.mixer = VelkMixer{};
}

// A failed prepare or write sets VELK_WO_ERROR, and the loop goes on.
void velk_wo_thread() {
    velk_log("Audio thread begin\n");
    std::memset(g_wo.headers, 0, kVelkWaveBuffers * sizeof(HostWaveHeader));
    for (int i = 0; i < kVelkWaveBuffers; ++i) {
        HostWaveHeader &h = g_wo.headers[i];
        h.flags = HOST_WAVE_DONE;
        h.data = fragment(i);
        h.length = static_cast<uint32_t>(g_wo.fragment_bytes);
        h.flags = 0;
        if (!host_wave_prepare(&h)) {
            velk_log("Audio thread: Can't prepare header\n");
            g_wo.flags |= VELK_WO_ERROR;
        }
    }
    if (!(g_wo.flags & VELK_WO_STOP)) {
        for (int a = 0;;) {
            ++g_wo.fragments_written;
            g_wo.mixer.output = fragment(a);
            {
                // The lock covers only the mix, so sound calls can get in while the thread writes
                // to the device or waits.
                AudioLock lock;
                velk_mix_fragment(&g_wo.mixer);
            }
            if (!host_wave_write(g_wo.device, &g_wo.headers[a])) {
                velk_log("Audio thread: Write error\n");
                g_wo.flags |= VELK_WO_ERROR;
            }
            a = (a + 1) % kVelkWaveBuffers;
            // Until mixahead fragments are out nothing is waited for, which fills the queue at the
            // start. With mixahead 8 the first wait comes after the eighth write, when a is 8, and
            // is for header 0; later, with a at 2, it is for 2 - 8 + 64 = 58.
            if (g_wo.fragments_written >= g_wo.mixahead) {
                // The fragment queued mixahead writes ago.
                const int oldest =
                    ((a - g_wo.mixahead) % kVelkWaveBuffers + kVelkWaveBuffers) % kVelkWaveBuffers;
                HostWaveHeader *h = &g_wo.headers[oldest];
                int64_t since = host_clock_ms();
                while (!host_wave_done(g_wo.device, h)) {
                    velk_sleep(0, 15000);
                    // A fragment not done after a second gets the device reset and a log line; the
                    // count then starts over, so this repeats about once a second until the header
                    // is done.
                    if (host_clock_ms() - since > 1000) {
                        host_wave_reset(g_wo.device);
                        velk_log("Audio thread: Timeout on fragment %lld\n",
                                 static_cast<long long>(g_wo.fragments_written.load()));
                        since = host_clock_ms();
                    }
                }
            }
            // Tested after the wait, so the join in velk_wo_close lasts until the awaited fragment
            // is done.
            if (g_wo.flags & VELK_WO_STOP) break;
        }
    }
    for (int i = 0; i < kVelkWaveBuffers; ++i) host_wave_unprepare(&g_wo.headers[i]);
    velk_log("Audio thread end\n");
    g_wo.flags &= ~VELK_WO_STOP;
}

} // namespace

int velk_audio_lock(std::recursive_mutex *mutex) {
    mutex->lock();
    return 1;
}

void velk_audio_unlock(std::recursive_mutex *mutex) { mutex->unlock(); }

VelkWaveOutState *velk_wo_state() { return &g_wo; }

VelkAudio *velk_wo_open(VelkWindow *) {
    velk_log("Opening waveOut audio...\n");
    if (g_wo.device) {
        velk_log("Audio already open\n");
        return nullptr;
    }
    clear_state();
    HostWaveCaps caps{};
    if (!host_wave_caps(&caps)) {
        velk_log("No audio device\n");
        return nullptr;
    }
    velk_log("Found a %s\n", caps.name.c_str());

    VelkMixer &m = g_wo.mixer;
    m.voice_limit = velk_option_int("sound-channels", 16);
    // A rate of 0 would divide by zero in the mixer and a rate below 64 make
    // empty fragments; keep it to what sound hardware plays.
    m.rate = std::clamp(velk_option_int("sound-rate", 22050), 8000, 192000);
    const int64_t ms = velk_option_int("sound-mixahead", 125);
    // Milliseconds become fragments of 1/64 s, rounded down: 125 gives 8, 100 gives 6. The 64-bit
    // ms keeps the product from overflowing for a setting as large as INT_MAX.
    g_wo.mixahead = static_cast<int>(std::clamp<int64_t>(ms * 64 / 1000, 1, 32));
    // Stereo for any device of two or more channels; SDL converts.
    m.stereo = caps.channels >= 2 ? 1 : 0;
    m.bits16 = 0;
    // 22050 Hz gives 344 samples, the remainder dropped, and so 688 bytes in stereo.
    m.samples_per_fragment = m.rate / kVelkWaveBuffers;
    const int channels = m.stereo ? 2 : 1;
    g_wo.fragment_bytes = m.samples_per_fragment * channels;
    velk_log("Waveout rate: %d\n", m.rate);
    velk_log("Waveout channels: %d\n", m.voice_limit);
    velk_log("Waveout mixahead: %d\n", g_wo.mixahead * 1000 / 64);

    g_wo.device = host_wave_open(m.rate, channels, m.samples_per_fragment);
    if (!g_wo.device) {
        velk_log("Can't open waveOut\n");
        return nullptr;
    }

    const size_t bytes = kVelkWaveBuffers * sizeof(HostWaveHeader) +
                         static_cast<size_t>(kVelkWaveBuffers) * g_wo.fragment_bytes;
    g_wo.memory = static_cast<unsigned char *>(std::calloc(1, bytes));
    if (!g_wo.memory) {
        velk_log("GlobalAlloc() failed\n");
        // With the device open, a failure goes through velk_wo_close, which copes with parts still
        // null and skips the join while thread_running is 0.
        velk_wo_close(reinterpret_cast<VelkAudio *>(&g_wo));
        return nullptr;
    }
    g_wo.headers = reinterpret_cast<HostWaveHeader *>(g_wo.memory);
    m.left_sums = static_cast<int32_t *>(
        std::calloc(static_cast<size_t>(m.samples_per_fragment) * channels, sizeof(int32_t)));
    if (!m.left_sums) {
        velk_log("malloc() failed\n");
        velk_wo_close(reinterpret_cast<VelkAudio *>(&g_wo));
        return nullptr;
    }
    // Both sides share one allocation, so only left_sums is freed.
    m.right_sums = m.stereo ? m.left_sums + m.samples_per_fragment : nullptr;
    g_wo.mutex = new (std::nothrow) std::recursive_mutex;
    if (!g_wo.mutex) {
        velk_log("Can't create mutex\n");
        velk_wo_close(reinterpret_cast<VelkAudio *>(&g_wo));
        return nullptr;
    }
    // Last step, since the thread uses the headers, sums and mutex as soon as it runs.
    try {
        g_wo.thread = std::thread(velk_wo_thread);
        g_wo.thread_running = 1;
    } catch (const std::system_error &) {
        velk_log("Can't create thread\n");
        velk_wo_close(reinterpret_cast<VelkAudio *>(&g_wo));
        return nullptr;
    }
    velk_log("Audio opened!\n");
    return reinterpret_cast<VelkAudio *>(&g_wo);
}

VelkAudio *velk_wo_open_readback(VelkWindow *, int, int) { return nullptr; }

void velk_wo_close(VelkAudio *) {
    if (!g_wo.device) {
        velk_log("Can't close audio, not open\n");
        return;
    }
    velk_log("Closing audio\n");
    if (g_wo.thread_running) {
        g_wo.flags |= VELK_WO_STOP;
        g_wo.thread.join();
        g_wo.thread_running = 0;
    }
    // The thread locks this mutex for each mix, so it has to be joined first.
    delete g_wo.mutex;
    g_wo.mutex = nullptr;
    // The reset comes before the free because the queued headers and their samples lie in
    // g_wo.memory.
    host_wave_reset(g_wo.device);
    std::free(g_wo.memory);
    host_wave_close(g_wo.device);
    std::free(g_wo.mixer.left_sums);
    velk_mix_clear_lists();
    clear_state();
}

int velk_wo_update(VelkAudio *) { return 1; }

const unsigned char *velk_wo_read_back(VelkAudio *) { return nullptr; }

VelkSound *velk_wo_sound_create(VelkAudio *audio, int count, const unsigned char *samples,
                                int rate) {
    AudioLock lock;
    return velk_mix_sound_create(&reinterpret_cast<VelkWaveOutState *>(audio)->mixer, count,
                                 samples, rate);
}

VelkSound *velk_wo_sound_copy(VelkSound *sound) {
    AudioLock lock;
    return velk_mix_sound_copy(sound);
}

void velk_wo_sound_free(VelkSound *sound) {
    AudioLock lock;
    velk_mix_sound_free(sound);
}

int velk_wo_sound_play(VelkSound *sound) {
    AudioLock lock;
    return velk_mix_sound_play(sound);
}

int velk_wo_sound_stop(VelkSound *sound) {
    AudioLock lock;
    return velk_mix_sound_stop(sound);
}

int velk_wo_sound_set_rate(VelkSound *sound, int rate) {
    AudioLock lock;
    return velk_mix_set_rate(sound, rate);
}

int velk_wo_sound_set_volume(VelkSound *sound, int volume) {
    AudioLock lock;
    return velk_mix_set_volume(sound, volume);
}

int velk_wo_sound_set_pan(VelkSound *sound, int pan) {
    AudioLock lock;
    return velk_mix_set_pan(sound, pan);
}

int velk_wo_sound_set_loop(VelkSound *sound, int loop) {
    AudioLock lock;
    return velk_mix_set_loop(sound, loop);
}

int velk_wo_sound_get_position(VelkSound *sound) {
    AudioLock lock;
    return velk_mix_sound_position(sound);
}

int velk_wo_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position) {
    AudioLock lock;
    return velk_mix_sound_write(sound, count, samples, position);
}

// Filled by position, so the order must match VelkDriverTable. The rate, volume, pan and loop
// setters share one signature, so a swap among them would still compile.
const VelkDriverTable velk_wo_driver = {
    velk_wo_open,
    velk_wo_open_readback,
    velk_wo_close,
    velk_wo_update,
    velk_wo_read_back,
    velk_wo_sound_create,
    velk_wo_sound_copy,
    velk_wo_sound_free,
    velk_wo_sound_play,
    velk_wo_sound_stop,
    velk_wo_sound_set_rate,
    velk_wo_sound_set_volume,
    velk_wo_sound_set_pan,
    velk_wo_sound_set_loop,
    velk_wo_sound_get_position,
    velk_wo_sound_write,
};
