/*
 * Mixes 8-bit unsigned voices into fragments of 8-bit or 16-bit output. Each voice has a left and
 * a right side, and a playing voice's sides hang in global lists by loudness level. Play and stop
 * mostly set flags; the fragment call acts on them, walking the lists from loudest to silent,
 * adding table-scaled samples to 32-bit sums, dropping finished voices and converting the sums.
 * Voices can share a reference-counted sample block. Nothing here locks, so calls that touch the
 * lists or voices must not overlap.
 */
#include "platform/velk_mixer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by every mixer: only one driver is open at a time.
struct MixerState {
    VelkVoiceSide *left_lists[kVelkMixLevels] = {};
    VelkVoiceSide *right_lists[kVelkMixLevels] = {};
    // Row level - 1 holds the scaled value of each sample byte; level 0 is silence and has no row.
    int8_t volume_table[kVelkMixLevels - 1][256] = {};
    bool table_built = false;
};

MixerState g_mix;

void build_volume_table() {
    if (g_mix.table_built) return;
    for (int level = 1; level < kVelkMixLevels; ++level) {
        for (int s = 0; s < 256; ++s) {
            const int d = s - 128;
            int v = 0;
            if (d != 0) {
                // Bytes are centred on 128 and scaled by level/32, rounding toward zero. At level
                // 31, byte 255 gives 126 * 31 / 32 = 122 and byte 0 gives -123, so the result fits
                // int8_t.
                const int mag = (std::abs(d) - 1) * level / 32;
                v = d < 0 ? -mag : mag;
            }
            g_mix.volume_table[level - 1][s] = static_cast<int8_t>(v);
        }
    }
    g_mix.table_built = true;
}

// The side's current level picks the list, so a level may change only while the side is unlinked.
VelkVoiceSide **list_of(VelkVoiceSide *side) {
    VelkVoice *v = side->owner;
    return side == &v->left ? &g_mix.left_lists[side->level] : &g_mix.right_lists[side->level];
}

void link_side(VelkVoiceSide *side) {
    VelkVoiceSide **head = list_of(side);
    side->previous = nullptr;
    // New sides go in front, so among equal levels the latest linked is served first when the
    // voice limit runs short.
    side->next = *head;
    if (*head) (*head)->previous = side;
    *head = side;
}

void unlink_side(VelkVoiceSide *side) {
    if (side->previous) {
        side->previous->next = side->next;
    } else {
        // With no previous side this is either the head or not in a list at all; the test leaves
        // the list alone in the second case.
        VelkVoiceSide **head = list_of(side);
        if (*head == side) *head = side->next;
    }
    if (side->next) side->next->previous = side->previous;
    side->next = side->previous = nullptr;
}

void link_voice(VelkVoice *v) {
    link_side(&v->left);
    if (v->flags & VELK_VOICE_STEREO) link_side(&v->right);
    v->flags |= VELK_VOICE_LINKED;
}

void unlink_voice(VelkVoice *v) {
    unlink_side(&v->left);
    if (v->flags & VELK_VOICE_STEREO) unlink_side(&v->right);
    v->flags &= ~VELK_VOICE_LINKED;
}

// The per-sample step: whole samples and a 32-bit fraction.
struct Step {
    int64_t whole;
    uint32_t fraction;
};

// Stored samples are at stored_rate, so the step is rate / stored_rate. The remainder is below
// stored, so its product with 2^31 / stored stays under 2^31 and doubling it still fits 32 bits.
// At 22050 over 44100 the whole part is 0 and the fraction 2147449500, a hair under one half.
Step step_of(const VelkVoice *v) {
    const int stored = v->stored_rate;
    const uint32_t rem = static_cast<uint32_t>(v->rate % stored);
    return {v->rate / stored, rem * (0x80000000u / static_cast<uint32_t>(stored)) * 2u};
}

// Advances a position by one step; the whole part may run past the block.
inline void advance(int64_t &pos, uint32_t &frac, const Step &step) {
    // The unsigned sum wraps on overflow, and a result smaller than the old fraction is the carry
    // into the whole part.
    const uint32_t f = frac + step.fraction;
    pos += step.whole + (f < frac ? 1 : 0);
    frac = f;
}

// Mixes one side of a voice into sums (Algorithms of the mixer).
void mix_side(const VelkMixer *mixer, VelkVoiceSide *side, int32_t *sums, bool audible) {
    VelkVoice *v = side->owner;
    const int n = mixer->samples_per_fragment;
    const int64_t len = v->samples->length;
    const uint8_t *data = v->samples->samples;
    const Step step = step_of(v);
    const bool loop = v->flags & VELK_VOICE_LOOP;
    int64_t pos = side->position;
    uint32_t frac = side->fraction;
    int m = 0;

    // A stopped voice, or one beyond the voice limit, aims for level 0 and so goes through the
    // same click-free change as a volume setting.
    const int target = audible && !(v->flags & VELK_VOICE_FINISHED) ? side->level : 0;

    // Keep the old level up to the next midpoint crossing, so a change never clicks.
    if (side->applied_level > 0 &&
        (target != side->applied_level || (v->flags & VELK_VOICE_RESTART))) {
        const int8_t *row = g_mix.volume_table[side->applied_level - 1];
        // The top bit tells which side of 128 a sample lies on. With bytes 140, 131, 126 the first
        // two still use the old level and the third starts the new one.
        const uint8_t first_half = data[pos] & 0x80;
        while (m < n) {
            const uint8_t s = data[pos];
            if ((s & 0x80) != first_half) break;
            sums[m++] += row[s];
            advance(pos, frac, step);
            if (pos >= len) {
                pos = 0;
                frac = 0;
                if (!loop) v->flags |= VELK_VOICE_FINISHED;
                break;
            }
        }
    }

    side->applied_level = target;
    // The rewind waits until the old sound has reached its crossing. The flag stays set because
    // the voice's other side needs it too; the fragment call clears it after both.
    if (v->flags & VELK_VOICE_RESTART) {
        pos = 0;
        frac = 0;
    }

    if (!(v->flags & VELK_VOICE_FINISHED) && m < n) {
        if (target > 0) {
            const int8_t *row = g_mix.volume_table[target - 1];
            if (step.whole == 1 && step.fraction == 0 && frac == 0) {
                // Same rate: straight through, a run at a time.
                while (m < n) {
                    // A run ends at the fragment or the block, whichever comes first: 256 outputs
                    // from a looping block of 100 take runs of 100, 100 and 56.
                    const int64_t run = std::min<int64_t>(n - m, len - pos);
                    for (int64_t i = 0; i < run; ++i) sums[m + i] += row[data[pos + i]];
                    m += static_cast<int>(run);
                    pos += run;
                    if (pos >= len) {
                        pos = 0;
                        if (!loop) {
                            v->flags |= VELK_VOICE_FINISHED;
                            break;
                        }
                    }
                }
            } else {
                while (m < n) {
                    sums[m++] += row[data[pos]];
                    advance(pos, frac, step);
                    if (pos >= len) {
                        if (loop) {
                            // A step can be longer than the block, hence the modulo: in a block of
                            // 100, position 99 plus 150 lands on 49. The fraction is kept so the
                            // pitch holds across the seam.
                            pos %= len;
                        } else {
                            v->flags |= VELK_VOICE_FINISHED;
                            pos = 0;
                            frac = 0;
                            break;
                        }
                    }
                }
            }
        } else {
            // Silent or over the limit: only move on.
            pos += static_cast<int64_t>(n - m) * v->rate / v->stored_rate;
            // The jump covers the rest of the fragment at once, so an unheard voice keeps its
            // place in time: 256 outputs at 22050 over 44100 move it 128 samples.
            if (pos >= len) {
                if (loop) {
                    pos %= len;
                    frac = 0;
                } else {
                    v->flags |= VELK_VOICE_FINISHED;
                    pos = 0;
                    frac = 0;
                }
            }
        }
    }
    side->position = static_cast<int32_t>(pos);
    side->fraction = frac;
}

void convert_output(const VelkMixer *mixer) {
    const int n = mixer->samples_per_fragment;
    const int channels = mixer->stereo ? 2 : 1;
    if (mixer->bits16) {
        int16_t *out = static_cast<int16_t *>(mixer->output);
        // Sums are clipped to 127 either way before scaling by 256, so loud mixes flatten at 32512
        // instead of wrapping round.
        auto to16 = [](int32_t v) -> int16_t {
            if (v < -126) return -32512;
            if (v > 126) return 32512;
            return static_cast<int16_t>(v * 256);
        };
        for (int i = 0; i < n; ++i) {
            out[i * channels] = to16(mixer->left_sums[i]);
            if (channels == 2) out[i * 2 + 1] = to16(mixer->right_sums[i]);
        }
    } else {
        uint8_t *out = static_cast<uint8_t *>(mixer->output);
        // Adding 128 turns the signed sum back into unsigned bytes, where silence is 128.
        auto to8 = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, -128, 127) + 128); };
        for (int i = 0; i < n; ++i) {
            out[i * channels] = to8(mixer->left_sums[i]);
            if (channels == 2) out[i * 2 + 1] = to8(mixer->right_sums[i]);
        }
    }
}

// Levels from volume and pan: 0..31 per side.
void apply_levels(VelkVoice *v) {
    // The lists are keyed by level, so a linked voice leaves its old lists before the levels
    // change and joins the new ones after.
    const bool linked = v->flags & VELK_VOICE_LINKED;
    if (linked) unlink_voice(v);
    v->volume = std::clamp(v->volume, 0, 32767);
    // The products need 64 bits. At full volume, pan 0 gives 15 on both sides, pan -32768 gives 31
    // left and 0 right, and pan 32767 gives 0 left and 31 right.
    v->left.level = static_cast<int>((int64_t(32767 - v->pan) * v->volume) >> 26);
    v->right.level = static_cast<int>((int64_t(v->volume) * (v->pan + 32768)) >> 26);
    if (linked) link_voice(v);
}

VelkVoice *new_voice() {
    // Zeroed memory means no flags, no links and position 0; the owner pointers let the mixer get
    // from a listed side back to its voice.
    auto *v = static_cast<VelkVoice *>(std::calloc(1, sizeof(VelkVoice)));
    if (!v) return nullptr;
    v->left.owner = v;
    v->right.owner = v;
    return v;
}

} // namespace

VelkSampleBlock *velk_block_new(int32_t length) {
    if (length < 1) return nullptr;
    auto *b = static_cast<VelkSampleBlock *>(std::malloc(sizeof(VelkSampleBlock)));
    if (!b) return nullptr;
    b->samples = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length) + 3));
    if (!b->samples) {
        std::free(b);
        return nullptr;
    }
    // The three bytes past the end hold the midpoint, which is silence; length does not count
    // them.
    std::memset(b->samples + length, 128, 3);
    b->reference_count = 1;
    b->length = length;
    return b;
}

// Drops one reference and frees the block with the last one; null is ignored.
void velk_block_release(VelkSampleBlock *block) {
    if (!block || --block->reference_count > 0) return;
    std::free(block->samples);
    std::free(block);
}

bool velk_block_write(VelkSampleBlock *block, int count, const unsigned char *samples,
                      int position, VelkBlockWrite *out) {
    if (!block || count <= 0 || !samples) return false;
    const int64_t len = block->length;
    int64_t pos = position;
    int64_t n = count;
    // Input longer than the block would overwrite itself, so only its tail is kept and the
    // position moves along. With length 100, 250 samples at position 10 become the last 100 at
    // 160, which wraps to 60: 40 go there and 60 to the start.
    if (n > len) {
        samples += n - len;
        pos += n - len;
        n = len;
    }
    // The second modulo handles negative positions: -5 in a block of 100 becomes 95.
    pos = (pos % len + len) % len;
    const int64_t first = std::min(n, len - pos);
    std::memcpy(block->samples + pos, samples, static_cast<size_t>(first));
    std::memcpy(block->samples, samples + first, static_cast<size_t>(n - first));
    *out = {static_cast<int32_t>(pos), static_cast<int32_t>(n), samples};
    return true;
}

VelkSound *velk_mix_sound_create(VelkMixer *mixer, int count, const unsigned char *samples,
                                 int source_rate) {
    if (!mixer || mixer->rate <= 0 || count <= 0 || !samples || source_rate < 0) return nullptr;
    build_volume_table();
    // Samples are converted to the mixer's rate once, here; a source rate of 0 takes them as
    // already matching. 1000 samples at 22050 become 2000 at 44100. Input so short that the length
    // comes out as 0 is refused.
    const int64_t length =
        source_rate == 0 ? count : int64_t(count) * mixer->rate / source_rate;
    if (length <= 0 || length > kVelkMixMaxLength) return nullptr;
    VelkVoice *v = new_voice();
    if (!v) return nullptr;
    v->samples = velk_block_new(static_cast<int32_t>(length));
    if (!v->samples) {
        std::free(v);
        return nullptr;
    }
    // Output sample i takes input sample floor(i * count / length).
    const int64_t whole = count / length, rem = count % length;
    // The accumulator carries the remainder, avoiding a division per sample. For 1000 to 2000,
    // whole is 0 and rem 1000, so the index moves on every second output and each input is used
    // twice.
    int64_t index = 0, acc = 0;
    for (int64_t i = 0; i < length; ++i) {
        v->samples->samples[i] = samples[index];
        index += whole;
        acc += rem;
        if (acc >= length) {
            acc -= length;
            ++index;
        }
    }
    // The stereo flag and the volume must both be in place before the pan call, which reads them
    // to derive the levels.
    if (mixer->stereo) v->flags |= VELK_VOICE_STEREO;
    v->stored_rate = v->rate = mixer->rate;
    v->volume = 32767;
    // The pan rule sets the levels: 15/15 centred, 31 on mono output.
    velk_mix_set_pan(velk_mix_sound(v), 0);
    return velk_mix_sound(v);
}

VelkSound *velk_mix_sound_copy(VelkSound *sound) {
    const VelkVoice *src = velk_mix_voice(sound);
    if (!src) return nullptr;
    VelkVoice *v = new_voice();
    if (!v) return nullptr;
    v->left.level = src->left.level;
    v->right.level = src->right.level;
    v->stored_rate = src->stored_rate;
    v->rate = src->rate;
    v->volume = src->volume;
    v->pan = src->pan;
    // Only the lasting flags are copied, so the copy starts unlinked at position 0 even if the
    // source is playing.
    v->flags = src->flags & (VELK_VOICE_LOOP | VELK_VOICE_STEREO);
    v->samples = src->samples;
    // Both sounds now use one block, so samples written through either are heard in both.
    ++v->samples->reference_count;
    return velk_mix_sound(v);
}

void velk_mix_sound_free(VelkSound *sound) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v) return;
    // The lists point into the voice itself, so it must leave them before its memory goes.
    if (v->flags & VELK_VOICE_LINKED) unlink_voice(v);
    velk_block_release(v->samples);
    std::free(v);
}

int velk_mix_sound_play(VelkSound *sound) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v) return 0;
    // Only flags the rewind; a voice still playing first runs on to its crossing in the next
    // fragment. Clearing the finished flag cancels a stop not yet acted on.
    v->flags |= VELK_VOICE_RESTART;
    v->flags &= ~VELK_VOICE_FINISHED;
    if (!(v->flags & VELK_VOICE_LINKED)) link_voice(v);
    return 1;
}

int velk_mix_sound_stop(VelkSound *sound) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v) return 0;
    // The voice stays linked until the next fragment has faded it out and removed it.
    v->flags |= VELK_VOICE_FINISHED;
    return 1;
}

int velk_mix_set_rate(VelkSound *sound, int rate) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v || rate < 0) return 0;
    // Changes the playing speed relative to stored_rate without converting the samples again; 0 is
    // accepted and holds the position.
    v->rate = rate;
    return 1;
}

int velk_mix_set_volume(VelkSound *sound, int volume) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v) return 0;
    v->volume = volume;
    apply_levels(v);
    return 1;
}

int velk_mix_set_pan(VelkSound *sound, int pan) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v) return 0;
    // A mono voice has just its left side linked, so it is forced fully left, where that side gets
    // the whole volume.
    if (pan < -32768 || !(v->flags & VELK_VOICE_STEREO)) pan = -32768;
    v->pan = std::min(pan, 32767);
    apply_levels(v);
    return 1;
}

int velk_mix_set_loop(VelkSound *sound, int loop) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v) return 0;
    v->flags = loop ? v->flags | VELK_VOICE_LOOP : v->flags & ~VELK_VOICE_LOOP;
    return 1;
}

int velk_mix_sound_position(VelkSound *sound) {
    const VelkVoice *v = velk_mix_voice(sound);
    if (!v) return 0;
    // While a restart is pending the stored position still belongs to the old run, so 0 is
    // reported.
    const bool playing = (v->flags & VELK_VOICE_LINKED) && !(v->flags & VELK_VOICE_RESTART);
    return playing ? v->left.position : 0;
}

int velk_mix_sound_write(VelkSound *sound, int count, const unsigned char *samples, int position) {
    VelkVoice *v = velk_mix_voice(sound);
    if (!v || count < 0 || (count > 0 && !samples)) return 0;
    // A count of 0 is refused by the block write, yet this call still succeeds with nothing
    // changed.
    VelkBlockWrite w{};
    velk_block_write(v->samples, count, samples, position, &w);
    return 1;
}

int velk_mix_fragment(VelkMixer *mixer) {
    const int n = mixer->samples_per_fragment;
    std::fill_n(mixer->left_sums, n, 0);
    if (mixer->stereo) std::fill_n(mixer->right_sums, n, 0);

    int budget = mixer->voice_limit;
    for (int level = kVelkMixLevels - 1; level >= 0; --level) {
        VelkVoiceSide *l = g_mix.left_lists[level];
        VelkVoiceSide *r = g_mix.right_lists[level];
        while (l || r) {
            // Taking left and right in turn shares the limit between them, and each audible side
            // costs one. With a limit of 3 and two centred stereo voices, both sides of the first
            // and the left of the second are heard. Sides at level 0 cost nothing but are still
            // visited to keep their positions moving.
            for (VelkVoiceSide **side : {&l, &r}) {
                if (!*side) continue;
                const bool audible = budget > 0 && level > 0;
                if (audible) --budget;
                mix_side(mixer, *side, side == &l ? mixer->left_sums : mixer->right_sums,
                         audible);
                *side = (*side)->next;
            }
        }
    }

    // The left side leads; finished voices leave the lists.
    for (VelkVoiceSide *&head : g_mix.left_lists) {
        // Every linked voice has its left side in one of these lists, so walking them reaches each
        // voice once. The next pointer is saved first because unlinking clears it.
        for (VelkVoiceSide *s = head; s;) {
            VelkVoiceSide *next = s->next;
            VelkVoice *v = s->owner;
            v->flags &= ~VELK_VOICE_RESTART;
            // Copying the left position keeps the two sides from drifting apart.
            v->right.position = v->left.position;
            v->right.fraction = v->left.fraction;
            if (v->flags & VELK_VOICE_FINISHED) {
                v->flags &= ~VELK_VOICE_FINISHED;
                unlink_voice(v);
            }
            s = next;
        }
    }
    convert_output(mixer);
    return 1;
}

void velk_mix_clear_lists() {
    for (int right = 0; right < 2; ++right) {
        for (VelkVoiceSide *&head : right ? g_mix.right_lists : g_mix.left_lists) {
            while (head) {
                VelkVoiceSide *s = head;
                head = s->next;
                s->next = s->previous = nullptr;
                // The voices are not freed; without the linked flag, a later play links them
                // again.
                s->owner->flags &= ~VELK_VOICE_LINKED;
            }
        }
    }
}

const int8_t *velk_mix_volume_row(int level) {
    // The table may be asked for before a sound has been created, so it is built here as well.
    build_volume_table();
    return level >= 1 && level < kVelkMixLevels ? g_mix.volume_table[level - 1] : nullptr;
}

VelkVoiceSide *velk_mix_list_head(int right, int level) {
    if (level < 0 || level >= kVelkMixLevels) return nullptr;
    return right ? g_mix.right_lists[level] : g_mix.left_lists[level];
}
