/*
 * Draws the viewed rider's instruments and a text overlay with immediate-mode OpenGL, reading the
 * bikes, running order and race clock anew on each call. Both entry points first set the same 2D
 * state, so with the depth test off the drawing order alone decides what lies on top. Times are
 * whole ticks, 128 to the second, and become seconds only as text is made. Lap times, gaps and the
 * lapping notice all rest on the ticks at which bikes crossed numbered gate passes. The only
 * values kept between frames are the frame time and the maxima of the render statistics.
 */
#include "game/hud.h"

#include "bike/bike.h"
#include "bike/laps.h"
#include "core/console.h"
#include "core/font.h"
#include "core/texture.h"
#include "game/config.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "game/series.h"
#include "game/ui_view.h"
#include "net/net.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
// Raised by the overlay only while the render statistics are shown, and kept until
// hud_render_stats_reset.
int g_stat_max[6] = {};
double g_frame_time = 0;

// The attribute lets the compiler check the arguments against the format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    // Longer text is cut to 255 characters; vsnprintf ends it with a zero either way.
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// The zero-based index of the gate pass that ends lap n (n from 1). The first lap may have its own
// length: with 5 passes in the first lap and 4 in the others, lap 1 ends at pass 4, lap 2 at 8 and
// lap 3 at 12.
int pass_of_lap(int n) {
    const TimingGates &g = track_gates();
    return g.first_lap_length - 1 + g.normal_lap_length * (n - 1);
}

// The lower edge y0 takes t1 and the upper edge y1 takes t0, so t runs down the screen while y
// runs up. The current colour tints the texture.
void textured_quad(uint32_t texture, float x0, float y0, float x1, float y1, float s0, float t0,
                   float s1, float t1, float z = -1) {
    scene_bind_texture(texture);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t1);
    glVertex3f(x0, y0, z);
    glTexCoord2f(s1, t1);
    glVertex3f(x1, y0, z);
    glTexCoord2f(s1, t0);
    glVertex3f(x1, y1, z);
    glTexCoord2f(s0, t0);
    glVertex3f(x0, y1, z);
    glEnd();
}

// Gives no texture coordinates, so callers turn texturing off first.
void flat_quad(float x0, float y0, float x1, float y1, float z) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
}

// Only the modelview matrix is reset; the projection stays as the caller set it. GL_MODULATE makes
// glColor tint and fade textures, which the coloured and fading text relies on.
void hud_state() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// The map is a square of side S in the top right corner, with tx and ty as half the view's width
// and height at depth 1. Inside the scaled matrix u and v run from 0 to 1 over the terrain, so a
// world position needs only a division by the extent.
void draw_map(int slot) {
    const TrackState &ts = track_state();
    const Terrain *terrain = terrain_current();
    // Written as !(extent > 0) so that a NaN is refused too; the extent is a divisor below.
    if (!ts.map_texture || !terrain || !(terrain->extent > 0)) return;
    const SceneState &s = scene_state();
    const float S = s.ty * 0.46680502547313985f, E = terrain->extent;
    glPushMatrix();
    glTranslatef(s.tx - S, s.ty, -1);
    // The negative y scale mirrors the winding of the quads, which is harmless only because
    // hud_state has turned culling off.
    glScalef(S, -S, 1); // map u right, v (world z) down
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    scene_bind_texture(ts.map_texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    const RiderSlots &rs = rider_slots();
    // h is half the square's side in map units.
    auto dot = [&](int i, float h) {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(rs.bikes[i]));
        const float u = float(p[0]) / E, v = float(p[2]) / E;
        flat_quad(u - h, v - h, u + h, v + h, 0);
    };
    // The black squares go down for all bikes before any coloured one, so no rider's border covers
    // another's dot. Half sizes of 1/64 and 1/128 leave a border 1/128 of the map wide. A bike
    // missing from the running order keeps its black square alone.
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < kRaceSlots; ++i)
        if (rs.bikes[i]) dot(i, 1.0f / 64);
    const int n = results_running_order_count();
    const RunningOrderEntry *order = results_running_order();
    // Last place first, so the leader's dot ends on top where riders bunch up.
    for (int k = n - 1; k >= 0; --k) {
        const int i = order[k].slot;
        if (i < 0 || i >= kRaceSlots || !rs.bikes[i]) continue;
        // Tested before the leader's case: a leader who has finished turns grey, not green.
        if (rs.bikes[i]->finished)
            glColor4f(0.25f, 0.25f, 0.25f, 1);
        else if (k == 0)
            glColor4f(0, 1, 0, 1);
        else
            glColor4f(1, 1, 1, 1);
        dot(i, 1.0f / 128);
    }
    if (slot >= 0 && slot < kRaceSlots && rs.bikes[slot]) {
        dBodyID f = bike_get_frame_body(rs.bikes[slot]);
        // ODE stores the rotation as rows of four, so R[2] and R[10] are the world x and z of the
        // body's z axis.
        const dReal *p = dBodyGetPosition(f), *R = dBodyGetRotation(f);
        // The frame's heading from its z axis made level (finite upright).
        const float zx = float(R[2]), zz = float(R[10]);
        const float heading = (zx == 0 && zz == 0) ? 0 : std::atan2(zx, zz);
        glTranslatef(float(p[0]) / E, float(p[2]) / E, 0);
        // The arrow is modelled pointing to negative v, up on the map. With heading 0 the frame's
        // z axis points to positive v, so the half turn is needed; a heading of 90 degrees leaves
        // a turn of 90, which points it along positive u.
        glRotatef(-heading * 180 / kPi + 180, 0, 0, 1);
        auto tri = [](float ax, float ay, float bx, float by, float cx, float cy) {
            glVertex3f(ax, ay, 0);
            glVertex3f(bx, by, 0);
            glVertex3f(cx, cy, 0);
        };
        // The larger black head and tail come first and the smaller red ones over them, which
        // leaves a dark outline.
        glBegin(GL_TRIANGLES);
        glColor4f(0, 0, 0, 1);
        tri(0, -0.03515625f, -0.03515625f, 0.03515625f, 0.03515625f, 0.03515625f);
        tri(0, -0.03515625f, -0.0234375f, 0.05859375f, 0.0234375f, 0.05859375f);
        glColor4f(1, 0, 0, 1);
        tri(0, -0.0234375f, -0.0234375f, 0.0234375f, 0.0234375f, 0.0234375f);
        tri(0, -0.0234375f, -0.01171875f, 0.046875f, 0.01171875f, 0.046875f);
        glEnd();
    }
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

} // namespace

void hud_set_frame_time(double seconds) { g_frame_time = seconds; }

void hud_render_stats_reset() { std::memset(g_stat_max, 0, sizeof g_stat_max); }

std::string race_length_text() {
    const RaceClock &rc = race_clock();
    // The limit is in ticks; adding 0.5 rounds to the nearest minute. 61440 ticks are 480 seconds,
    // so 8 minutes.
    const int minutes = int(rc.time_limit / 128.0 / 60 + 0.5);
    if (rc.time_limit > 0 && rc.laps > 0) return format("%d minutes + %d laps", minutes, rc.laps);
    if (rc.time_limit > 0) return format("%d minutes", minutes);
    return format("%d laps", rc.laps);
}

// Subtracts the crossing tick of the previous lap's last pass from that of lap n. Lap 1 is left
// out because no earlier lap end exists to subtract. A negative crossing tick counts as unknown.
int hud_lap_ticks(const BikeState *bike, int n) {
    if (n < 2 || n > lap_laps_completed(bike)) return 0;
    const int a = lap_get_crossing_tick(bike, pass_of_lap(n - 1));
    const int b = lap_get_crossing_tick(bike, pass_of_lap(n));
    return a >= 0 && b >= 0 ? b - a : 0;
}

int hud_best_lap(const BikeState *bike, int *ticks) {
    const int n = lap_laps_completed(bike);
    int best = 0, best_ticks = 0;
    if (n >= 2) {
        // Lap 2 is the starting candidate even when its time is unknown (0); the first later lap
        // with a known time then replaces it. The strict comparison keeps the earlier of two equal
        // laps. If no time is known the result is lap 2 with 0 ticks.
        best = 2;
        best_ticks = hud_lap_ticks(bike, 2);
        for (int i = 3; i <= n; ++i) {
            const int t = hud_lap_ticks(bike, i);
            if (t > 0 && (best_ticks == 0 || t < best_ticks)) {
                best = i;
                best_ticks = t;
            }
        }
    }
    if (ticks) *ticks = best_ticks;
    return best;
}

int hud_gap_ticks(const RunningOrderEntry *order, int count, int p) {
    if (count < 2 || p < 0 || p >= count) return 0;
    const RunningOrderEntry &own = order[p], &ahead = order[p == 0 ? 1 : p - 1];
    int a, b;
    // With equal pass counts both last ticks belong to the same pass and can be compared directly.
    if (own.passes == ahead.passes) {
        a = ahead.last_tick;
        b = own.last_tick;
    } else {
        // Otherwise the two are compared at the last pass both have made. With 7 and 9 passes that
        // is index 6; if the rider ahead crossed it at tick 1000 and this one at 1256, the gap is
        // -256, shown as -2.0 seconds.
        const int pass = std::min(own.passes, ahead.passes) - 1;
        a = lap_get_crossing_tick(race_slot_bike(ahead.slot), pass);
        b = lap_get_crossing_tick(race_slot_bike(own.slot), pass);
    }
    if (a < 1 || b < 1) return 0;
    return a - b;
}

std::string hud_time_tenths(int ticks) {
    ticks = std::max(ticks, 0);
    // Widened to 64 bits so the product can't overflow, and cut off rather than rounded: 10000
    // ticks are 78.125 seconds, 781 tenths, giving 1:18.1.
    const int tenths = int(int64_t(ticks) * 10 / 128);
    return format("%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
}

std::string hud_time_millis(int ticks) {
    ticks = std::max(ticks, 0);
    // The same 10000 ticks give 78125 thousandths, so 1:18.125.
    const int64_t ms = int64_t(ticks) * 1000 / 128;
    return format("%d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000));
}

// Fully opaque up to 2 seconds, then fading evenly: 0.75 at 2.25 seconds.
float hud_intro_alpha(double t) { return t < 3 ? float(std::clamp(3 - t, 0.0, 1.0)) : 0; }

// Looks at each rider ahead in the order and asks how long after the viewed rider he crossed the
// same gate on a later lap. A small difference means he is close behind on the track, about to lap
// the viewed rider.
std::string hud_lapping_notice(int slot) {
    const TimingGates &g = track_gates();
    const int A = g.first_lap_length, B = g.normal_lap_length;
    const int n = results_running_order_count();
    const RunningOrderEntry *order = results_running_order();
    std::string notice;
    // The normal lap length is a divisor below, so zero must leave here.
    if (n < 2 || B <= 0) return notice;
    int p = 0;
    while (p < n && order[p].slot != slot) ++p;
    if (p >= n) return notice;
    const BikeState *own = race_slot_bike(slot);
    const int e = order[p].passes;
    for (int i = 0; i < p; ++i) {
        const int d = order[i].passes;
        // Nothing is reported until the viewed rider has made the first lap's passes, nor for a
        // rider with no more passes than he has.
        if (e < A || d <= e) continue;
        // Steps back from the other's newest pass by whole laps until the viewed rider has made
        // that pass too. With 4 passes a lap, 9 own and 12 of the other, k is 0 and the pass is
        // the viewed rider's eighth, index 7, at the same gate.
        const int k = (d - e - 1) / B;
        const int D = lap_get_crossing_tick(own, d - B * (k + 1) - 1);
        if (D < 0) continue;
        const int ti = order[i].last_tick;
        // The other must have crossed less than 3 seconds after the viewed rider did. The viewed
        // rider's own newest crossing may be at most 15 seconds after D.
        if (ti >= D && order[p].last_tick - D <= 15 * 128 && ti - D < 3 * 128) {
            const BikeState *b = race_slot_bike(order[i].slot);
            notice += " ";
            notice += b ? bike_get_plate_text(b) : "";
            notice += " ";
        }
    }
    return notice;
}

// Angles are in radians, clockwise from straight up, since x takes the sine and y the cosine. The
// caller turns texturing off and blending on; the colours run from ic at the inner edge to oc at
// the outer.
void hud_draw_arc_band(float start, float end, float inner, float outer, const float ic[4],
                       const float oc[4]) {
    // About 31 segments per half turn: a span of 0.5 radians gives 4.93, cut to 4, plus 1 makes 5.
    const float span = std::fabs(end - start) * 31 / kPi;
    // Converting a NaN or a huge float to int is undefined, so a span that isn't finite gives one
    // segment and a long one stops at 1001.
    const int segments = (std::isfinite(span) ? int(std::min(span, 1000.0f)) : 0) + 1;
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= segments; ++i) {
        const float a = start + (end - start) * float(i) / float(segments);
        glColor4fv(ic);
        glVertex3f(inner * std::sin(a), inner * std::cos(a), 0);
        glColor4fv(oc);
        glVertex3f(outer * std::sin(a), outer * std::cos(a), 0);
    }
    glEnd();
}

// Measures the lean against the ground under the bike, not against the world's vertical, so a bike
// square to a banked slope shows none. Needs the blending and the level modelview that hud_state
// sets.
void hud_draw_lean_indicator(BikeState *bike) {
    const Terrain *terrain = terrain_current();
    if (!terrain) return;
    dBodyID f = bike_get_frame_body(bike);
    const dReal *p = dBodyGetPosition(f);
    float n[3];
    terrain_normal_at(terrain, float(p[0]), float(p[2]), n);
    dVector3 local;
    // In the frame's own axes an upright bike sees the normal along y; the sideways part x then
    // gives the angle.
    dBodyVectorFromWorld(f, n[0], n[1], n[2], local);
    const float lean = float(std::atan2(local[0], local[1]));
    // The threshold is a fifth of pi, 36 degrees to either side.
    const float red = std::fabs(lean) > 0.6283185307179586f ? 1.0f : 0.0f;
    const float ic[4] = {red, 0, 0, 0}, oc[4] = {red, 0, 0, 0.25f};
    const float S = scene_state().ty * 0.9336100509462797f;
    glPushMatrix();
    glTranslatef(0, 0, -1);
    glScalef(S, S, 1);
    glDisable(GL_TEXTURE_2D);
    // Each band starts at the horizontal and opens upward by the lean angle, on the left for a
    // positive lean and on the right for a negative one.
    if (lean >= 0)
        hud_draw_arc_band(-kPi / 2 + lean, -kPi / 2, 0.5f, 1, ic, oc);
    else
        hud_draw_arc_band(kPi / 2, kPi / 2 + lean, 0.5f, 1, ic, oc);
    glEnable(GL_TEXTURE_2D);
    glPopMatrix();
    glColor4f(1, 1, 1, 1);
}

// Without a bike in the slot the instruments are skipped, but the map and the intro text are still
// drawn.
void hud_draw_rider_panel(int slot) {
    const SceneState &s = scene_state();
    const float tx = s.tx, ty = s.ty;
    RiderSlots &rs = rider_slots();
    const RaceClock &rc = race_clock();
    hud_state();
    BikeState *bike = slot >= 0 && slot < kRaceSlots ? rs.bikes[slot] : nullptr;
    if (bike) {
        // Tachometer and needle.
        const float sz = ty * 0.23340251273656992f, cx = tx - sz, cy = -ty + sz;
        glColor4f(1, 1, 1, 1);
        textured_quad(tex_load("!@tach.png"), cx - sz, cy - sz, cx + sz, cy + sz, 0, 0, 1, 1);
        glPushMatrix();
        glTranslatef(cx, cy, -1);
        glScalef(sz, sz, 1);
        // The needle is modelled pointing up and turns clockwise as the engine speeds up: 135
        // degrees to the left at 0 rpm, upright at 8000, 135 degrees to the right at 16000.
        glRotatef(-(bike_get_rpm(bike) * 0.000046875f - 0.375f) * 360, 0, 0, 1);
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.75f, 0, 0, 1);
        glBegin(GL_TRIANGLES);
        glVertex3f(0, 0.75f, 0);
        glVertex3f(-0.1f, 0.25f, 0);
        glVertex3f(0.1f, 0.25f, 0);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        glPopMatrix();
        // Gear cell.
        const int gear = std::clamp(bike_get_gear(bike), 0, 8);
        const float c = float(gear % 3) / 3, r = float((gear / 3) % 3) / 3, g3 = sz / 3;
        glColor4f(1, 1, 1, 1);
        textured_quad(tex_load("!@shifter.png"), cx - g3, cy - g3, cx + g3, cy + g3, c, r,
                      c + 1.0f / 3, r + 1.0f / 3);

        // Position in the running order.
        const int n = results_running_order_count();
        // A rider missing from the order leaves p equal to n; the uses below test for it and show
        // 0 laps done and no gap.
        const RunningOrderEntry *order = results_running_order();
        int p = 0;
        while (p < n && order[p].slot != slot) ++p;

        // Pit board.
        const float P = ty * 0.6227179039811686f;
        glPushMatrix();
        glTranslatef(-tx, -ty, -1);
        glScalef(P, P, 1);
        glColor4f(1, 1, 1, 1);
        // The texture's t is 1 - y here (0.8125 pairs with 0.1875), so the picture keeps its
        // proportions though only a part of it is drawn.
        textured_quad(tex_load("!@pitboard.png"), 0, 0.125f, 1, 0.8125f, 0, 0.1875f, 1, 0.875f, 0);
        glTranslatef(0.37109375f, 0.6796875f, 0);
        const float h = 0.0703125f;
        // From here one unit is one line of text, and the offsets below count lines.
        glScalef(h, h, 1);
        text_draw(0, 0, 0, 1, bike_get_plate_text(bike));
        glTranslatef(0, -2, 0);
        glPushMatrix();
        glScalef(1.25f, 1.25f, 1);
        const int laps = p < n ? results_laps_of_passes(order[p].passes) : 0;
        // The lap shown is the one being ridden, hence one more than the laps completed.
        const std::string place = rc.single_rider ? format("P%d", p + 1) : format("L%d P%d", laps + 1, p + 1);
        text_draw(0, 0, 0, 1, place.c_str());
        glTranslatef(0, -1, 0);
        const int gap = p < n ? hud_gap_ticks(order, n, p) : 0;
        text_draw(0, 0, 0, 1, format("%+.1f ", gap / 128.0).c_str());
        glPopMatrix();
        glTranslatef(-2, -3.5f, 0);
        std::string lt;
        int last = 0, best = 0;
        // A lone rider's times come from the race clock; otherwise they are worked out from the
        // bike's gate crossings. A time of 0 is unknown and leaves its label out.
        if (rc.single_rider) {
            last = rc.last_lap;
            best = rc.best_lap;
        } else {
            last = hud_lap_ticks(bike, lap_laps_completed(bike));
            hud_best_lap(bike, &best);
        }
        if (last > 0) lt += "Last - " + hud_time_tenths(last) + " ";
        if (best > 0) lt += "Best - " + hud_time_tenths(best);
        text_draw(0, 0, 0, 1, lt.c_str());
        glPopMatrix();

        // Lapping notice.
        const std::string notice = hud_lapping_notice(slot);
        if (!notice.empty()) {
            // A thirtieth of the view's height. The strip is 1.25 lines high, so the text has an
            // eighth of a line free below it.
            const float th = ty / 15;
            glDisable(GL_TEXTURE_2D);
            glColor4f(0, 0.5f, 1, 0.5f);
            flat_quad(-tx, -ty, tx, -ty + th * 1.25f, -1);
            glEnable(GL_TEXTURE_2D);
            glPushMatrix();
            glTranslatef(0, -ty + th * 0.125f, -1);
            glScalef(th, th, 1);
            text_draw_centred(1, 1, 1, 1, 0, 0, notice.c_str());
            glPopMatrix();
        }
        if (config().lean_indicator.index == 1) hud_draw_lean_indicator(bike);
    }
    draw_map(slot);

    // Intro text.
    const double t = rc.tick / 128.0;
    const float alpha = hud_intro_alpha(t);
    if (alpha > 0) {
        glPushMatrix();
        glTranslatef(0, 0, -1);
        // The text box from -10 to 10 thus spans -1 to 1 in view units.
        glScalef(0.1f, 0.1f, 1);
        if (const SeriesEvent *event = series_current_event()) {
            text_draw_centred(1, 1, 1, alpha, -10, 10, event->name);
        } else {
            text_draw_centred(1, 1, 1, alpha, -10, 10, track_state().track_display_name.c_str());
            glTranslatef(0, -1, 0);
            text_draw_centred(1, 1, 1, alpha, -10, 10, race_length_text().c_str());
        }
        glPopMatrix();
    }
    // Only blending is switched off again. The depth test, culling, lighting and fog stay
    // disabled, so drawing that follows must set what it needs.
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

namespace {

// Leaves the matrix one line lower on purpose: successive calls stack downward, and a skipped
// read-out leaves no gap.
void line_shadow(const std::string &t) {
    text_draw_shadow(1, 1, 1, 1, t.c_str());
    glTranslatef(0, -1, 0);
}

// The results board; returns 1 when drawn.
int draw_results_board(int slot) {
    // Nothing appears until the leader has finished. The caller uses the result to move its own
    // text to the right of the board.
    const RaceClock &rc = race_clock();
    const int final = rc.results_final;
    const int n = final ? results_final_count() : results_running_order_count();
    const RunningOrderEntry *order = final ? results_final_order() : results_running_order();
    if (n <= 0 || !order) return 0;
    BikeState *leader = race_slot_bike(order[0].slot);
    if (!leader || !lap_check_finished(leader)) return 0;
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 0.25f);
    int rows = 0;
    // The finishers are counted in advance because the background must be drawn before the text
    // that lies on it. With 3 of them the box runs from 1 down to -5.
    for (int i = 0; i < n; ++i)
        if (BikeState *b = race_slot_bike(order[i].slot); b && b->finished) ++rows;
    flat_quad(0, -0.5f - float(rows) - 1.5f, 17, 1, 0);
    glEnable(GL_TEXTURE_2D);
    text_draw_centred_shadow(1, 1, 1, 1, 0, 17, final ? "Final Results" : "Unofficial Results");
    glPushMatrix();
    glTranslatef(0, -0.5f, 0);
    // At half scale the 17 units of the board become 34, which is why the heading columns run to
    // 34.
    glScalef(0.5f, 0.5f, 1);
    const struct {
        const char *t;
        float a, b;
    } heads[] = {{"No.", 0, 4}, {"Lap", 4, 8.5f}, {"Gap", 8.5f, 19}, {"Best Time", 19, 29}, {"BLap", 29, 34}};
    for (const auto &h : heads) text_draw_centred(1, 1, 1, 1, h.a, h.b, h.t);
    glPopMatrix();
    glTranslatef(0, -1.5f, 0);
    int row = 0, prev_tick = 0;
    for (int i = 0; i < n; ++i) {
        BikeState *b = race_slot_bike(order[i].slot);
        // Skipped riders don't advance row, so the striping and the gaps follow the lines really
        // shown.
        if (!b || !b->finished) continue;
        const float grey = order[i].slot == slot ? 1.0f : 0.75f;
        if (row % 2 == 1) {
            glDisable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, 0.25f);
            flat_quad(0, 0, 17, 1, 0);
            glEnable(GL_TEXTURE_2D);
        }
        // The gap is to the finisher on the line above, not to the winner.
        const int gap = row == 0 ? 0 : order[i].last_tick - prev_tick;
        prev_tick = order[i].last_tick;
        int best_ticks = 0;
        // With fewer than two laps completed the line shows 0:00.000 and (0).
        const int best = hud_best_lap(b, &best_ticks);
        text_draw_right_shadow(grey, grey, grey, 1, 2, format("%3s", bike_get_plate_text(b)).c_str());
        text_draw_right_shadow(grey, grey, grey, 1, 4.25f,
                               format("L%d", results_laps_of_passes(order[i].passes)).c_str());
        text_draw_right_shadow(grey, grey, grey, 1, 9, format("%7.3f", gap / 128.0).c_str());
        text_draw_right_shadow(grey, grey, grey, 1, 14.5f, hud_time_millis(best_ticks).c_str());
        text_draw_right_shadow(grey, grey, grey, 1, 17, format("(%d)", best).c_str());
        glTranslatef(0, -1, 0);
        ++row;
    }
    if (final) {
        text_draw_shadow(0.75f, 0.75f, 0.75f, 1,
                         ("Total Race Time: " + hud_time_millis(order[0].last_tick - rc.gate_drop_tick)).c_str());
        glTranslatef(0, -1, 0);
        const int *penalties = results_final_penalties();
        glScalef(0.5f, 0.5f, 1);
        // Penalties share their index with the final order. The list may be null, and then no
        // lines follow.
        for (int i = 0; i < n && penalties; ++i) {
            if (penalties[i] <= 0) continue;
            BikeState *b = race_slot_bike(order[i].slot);
            if (!b) continue;
            // Laps by the bike's own progress less those left in the final order: 10 against 9
            // prints 1 lap. The time part is in ticks, so 640 reads as 5.00 seconds.
            const int lost = results_laps_of_passes(b->progress) - results_laps_of_passes(order[i].passes);
            std::string t = format("%3s penalized ", bike_get_plate_text(b));
            if (lost > 0) t += format("%d %s ", lost, lost == 1 ? "lap" : "laps");
            t += format("%.2f seconds for cutting track", penalties[i] / 128.0);
            text_draw(1, 0, 0, 1, t.c_str());
            glTranslatef(0, -1, 0);
        }
    }
    glPopMatrix();
    return 1;
}

} // namespace

void hud_draw_overlay(int slot) {
    hud_state();
    ui_begin_overlay(50);
    glPushMatrix();
    // The board is 17 units wide from 0.25, so the read-outs start a quarter unit beyond it.
    if (draw_results_board(slot)) glTranslatef(17.5f, 0, 0);
    const RunOptions &o = run_options();
    // A frame time of 0, as before the first measured frame, must not be divided by.
    if (o.draw_fps) line_shadow(format("FPS - %d", g_frame_time > 0 ? int(1 / g_frame_time) : 0));
    const RaceClock &rc = race_clock();
    // Before the gate drops the difference is negative, and hud_time_tenths shows it as zero.
    if (o.draw_time) line_shadow("Time - " + hud_time_tenths(rc.tick - rc.gate_drop_tick) + " ");
    const NetClient &nc = net_client();
    // The slot indexes the ping table, so it is checked against the table's range first.
    if (o.draw_ping && net_online() && nc.own_slot >= 0 && nc.own_slot < kNetSlots) {
        // How far the estimated server tick is ahead of the local one: 32 ticks give 250 ms.
        const long long offset = (int64_t(nc.estimated_server_tick) - rc.tick) * 1000 / 128;
        line_shadow(format("Ping - %dms (%dms offset)", int(net_ping_ms(net_slots().ping[nc.own_slot])),
                           int(offset)));
    }
    if (o.draw_render_stats) {
        const RenderStats &st = scene_state().stats;
        // The values, the names and the stored maxima share one index, so a change of order must
        // be made in both lists.
        const int v[6] = {st.ground_polygons, st.model_polygons, st.billboards,
                          st.decals, st.texture_changes, st.shader_changes};
        const char *names[6] = {"Ground polygons", "Model polygons", "Billboards",
                                "Decals", "Texture Changes", "Shader Changes"};
        for (int i = 0; i < 6; ++i) {
            g_stat_max[i] = std::max(g_stat_max[i], v[i]);
            line_shadow(format("%s - %d max=%d", names[i], v[i], g_stat_max[i]));
        }
    }
    const ConsoleRing &ring = console_ring();
    for (int i = std::min(ring.visible_count, kConsoleMaxVisible) - 1; i >= 0; --i)
        if (const char *line = console_line_back(i)) line_shadow(line);
    glPopMatrix();
    ui_end_view();
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}
