// The editor view's frame: the terrain seen straight down in an orthographic
// projection, statues as wire frames and models, the tools' overlays, and
// the panel strip on the left.
#include "editor/editor.h"

#include "core/font.h"
#include "core/model.h"
#include "core/texture.h"
#include "game/loop.h"
#include "game/run_options.h"
#include "game/scene.h"
#include "game/ui_view.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kCircleSegments = 64;
// The panel scales with the window's height alone: at 640 pixels one unit is 10 pixels, an item
// row 15 pixels and the band 210 pixels wide.
constexpr float kPanelUnits = 64;      // panel units per window height
constexpr float kPanelBand = 21;       // the dark band's width
constexpr float kPanelFade = 0.25f;    // the band fades out over this much more
constexpr float kPanelItemWidth = 20;
constexpr float kPanelLine = 1.5f;     // from one item to the next
constexpr float kPanelLeft = 0.5f;
constexpr float kTilePreview = 4;
constexpr float kChoiceSplit = 0.5f, kNumberSplit = 0.6f;

// The panel code also runs for layout alone, and this is then false. Its direct GL calls must sit
// behind this test, while whatever moves the pen must stay outside it, or the two kinds of run
// would place the items differently.
bool gl_on() { return !ui_layout_only(); }

// Lays the panel items out from the top and draws them.
struct PanelLayout {
    UiScale scale;
    float y = -kPanelLine; // the next item's pen row (menu space: y up)

    // An item's position goes two ways: begin_item puts it in the matrix, and pen() passes the
    // same numbers as an argument, which also holds when no matrix is set. The two must agree.
    UiPen pen() const { return UiPen{kPanelLeft, y}; }
    void begin_item() {
        if (gl_on()) {
            glPushMatrix();
            glTranslatef(kPanelLeft, y, 0);
        }
    }
    void end_item(float advance = kPanelLine) {
        if (gl_on()) glPopMatrix();
        y -= advance;
    }
    void button(MenuButton &b, int selected) {
        begin_item();
        ui_draw_button(b, selected, pen(), scale, kPanelItemWidth, 0);
        end_item();
    }
    void choice(MenuChoice &c, int selected) {
        begin_item();
        ui_draw_choice(c, selected, pen(), scale, kPanelItemWidth, 0, kChoiceSplit);
        end_item();
    }
    void number(MenuNumber &n, int selected) {
        begin_item();
        ui_draw_number(n, selected, pen(), scale, kPanelItemWidth, 0, kNumberSplit);
        end_item();
    }
    void line(const char *text) {
        begin_item();
        ui_text_box(text, kUiLabelColours.text, kUiLabelColours.box, kPanelItemWidth, 0);
        end_item();
    }
};

void band() {
    if (!gl_on()) return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(kPanelBand, 0);
    glVertex2f(kPanelBand, -kPanelUnits);
    glVertex2f(0, -kPanelUnits);
    // The fading strip is a second quad. Its first corner still has the half-opaque black set for
    // the band, the two outer corners have alpha 0, and the colour must be set back for the last
    // one.
    glVertex2f(kPanelBand, 0);
    glColor4f(0, 0, 0, 0);
    glVertex2f(kPanelBand + kPanelFade, 0);
    glVertex2f(kPanelBand + kPanelFade, -kPanelUnits);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(kPanelBand, -kPanelUnits);
    glEnd();
    glDisable(GL_BLEND);
}

// Statues as black wire frames, then as the world view draws them.
void draw_statues() {
    GrowArray<Statue> &statues = track_state().statues;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < statues.count; ++i) {
        const Statue &s = statues.data[i];
        if (!s.model) continue;
        float m[16] = {};
        // The rotation is stored by rows while OpenGL reads a matrix by columns, so element [0][1]
        // goes to m[4] and the position fills m[12] to m[14].
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[c * 4 + r] = s.rotation[r][c];
        m[12] = s.x;
        m[13] = s.y;
        m[14] = s.z;
        m[15] = 1;
        glPushMatrix();
        glMultMatrixf(m);
        model_draw_wire(s.model);
        glPopMatrix();
    }
    const float camera[3] = {0, 1000, 0};
    scene_draw_statues(camera);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// The radius is in window pixels and the focus is a fraction of it; u turns both into map units.
// With 40 pixels, 0.25 units per pixel and a focus of 0.5 the circles have radii of 5 and 10
// units.
void draw_brush_circles(const float m[2]) {
    const EditorPanel &p = editor_panel();
    const float u = editor_units_per_pixel();
    const float radius = float(p.radius.value), focus = float(p.focus.value);
    glColor4f(1, 1, 1, 1);
    if (focus > 0) editor_draw_circle(m[0], m[1], radius * focus * u);
    editor_draw_circle(m[0], m[1], radius * u);
}

void draw_overlays(const float m[2]) {
    const EditorState &e = editor_state();
    // The brush circles lie at height 0, so with the depth test on, any ground above that height
    // would hide them.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    switch (e.mode) {
    case kToolSnap: editor_draw_snap_outline(); break;
    case kToolGradientPlacement: editor_draw_gradients(); break;
    case kToolGradientEdit:
        editor_draw_gradients();
        editor_draw_profile_graph();
        break;
    case kToolTimingGate: editor_draw_gates(); break;
    case kToolBillboards: editor_draw_billboards(); break;
    case kToolStatues: editor_draw_statue_signs(); break;
    case kToolDecals: editor_draw_decal_signs(); break;
    case kToolGradientLinearPaint:
    case kToolGradientLinearAdd:
    case kToolGradientRadialPaint:
    case kToolGradientRadialAdd:
        editor_draw_gradients();
        draw_brush_circles(m);
        break;
    default: draw_brush_circles(m); break;
    }
    glDisable(GL_BLEND);
}

void draw_map(const float m[2]) {
    EditorState &e = editor_state();
    Terrain *t = e.terrain;
    const EditorPanel &p = editor_panel();
    const UiViewExtents ext = ui_view_extents();
    const float zoom = std::exp2(float(p.zoom.value));
    // Zoom is a power of two: 0 gives 1, 3 gives 8. At a factor of 1 the terrain's extent fills
    // the view's height: with an extent of 1024 and ext.h of 1, k is 2 / 1024, so the terrain
    // spans 2, from -1 to 1.
    const float k = zoom * 2 / t->extent * ext.h;

    // The ground textures are updated for a camera at the map point under the mouse, not at the
    // centre of the view. Decal mode, which alone draws with the configured texture skip, gets
    // four updates a frame.
    t->camera_pos[0] = m[0];
    t->camera_pos[1] = 0;
    t->camera_pos[2] = m[1];
    t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0;
    const int updates = e.mode == kToolDecals ? 4 : 1;
    for (int i = 0; i < updates; ++i) terrain_ground_textures_update(t);
    // Rendering ground textures leaves its own viewport behind.
    const int *size = loop_window_size();
    glViewport(0, 0, size[0], size[1]);

    // The depth range grows with the scale so that hills stay inside it when
    // zoomed in far.
    const double depth = 1000.0 * std::max(1.0f, k);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-ext.w, ext.w, -ext.h, ext.h, -depth, depth);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A vertex meets these calls from the last to the first: it is taken relative to the view
    // centre, scaled, lowered by 1 and turned. The turn takes (x, y, z) to (x, -z, y), so map z
    // grows down the screen and height points at the viewer. With k at 0.05, a point 10 units past
    // the centre in z appears 0.5 below the middle.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    glScalef(k, k, k);
    glTranslatef(-e.view_centre[0], 0, -e.view_centre[1]);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // With GL_ALWAYS, whatever the terrain draws later replaces what it drew earlier. The test
    // must still be enabled, because OpenGL writes no depth while it is off, and the statues are
    // compared with that depth afterwards.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);

    RunOptions &o = run_options();
    const int skip = o.ground_texture_skip;
    if (e.mode != kToolDecals) o.ground_texture_skip = 6; // the 64 x 64-tile blocks only
    terrain_draw(t);
    // The run options are shared, so the changed skip may last only for this one terrain_draw.
    o.ground_texture_skip = skip;

    // Statues lit evenly: white ambient, no diffuse or specular.
    const Lighting &l = track_lighting();
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    const float sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    // OpenGL transforms a light's position by the modelview matrix in force at this call, so it
    // has to come after the map's view is set. The fourth component, 0, makes it a direction.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, white);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    // Depth counts again from here: statue parts below the ground stay hidden, and equal depth
    // passes, so a model can cover wire lines lying at its own depth.
    glDepthFunc(GL_LEQUAL);
    draw_statues();
    glDisable(GL_ALPHA_TEST);

    draw_overlays(m);
}

} // namespace

// A single pen runs down the panel, so an item's place depends on the items above it, and the
// current tool's extra items push the position and status lines further down. Layout-only runs
// take the same path without the GL state.
void editor_draw_panel() {
    EditorState &e = editor_state();
    EditorPanel &p = editor_panel();
    const int *size = loop_window_size();
    const int H = size[1];
    if (size[0] < 1 || H < 1 || !e.terrain) return;
    const float ppu = float(H) / kPanelUnits;
    const UiViewExtents ext = ui_view_extents();
    if (gl_on()) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(-ext.w, ext.w, -ext.h, ext.h, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        // Puts the origin in the window's top left corner with 64 units to its height: for ext.h
        // of 1 the scale is 1/32, so y = -64 lands at 1 - 2 = -1, the lower edge.
        editor_set_view(-ext.w, ext.h, 2 * ext.h / kPanelUnits, 2 * ext.h / kPanelUnits);
    }
    band();

    // An item shown for the last tool but not for this one must not keep its old rectangle, so the
    // page is cleared before anything is laid out.
    for (MenuRect *r : p.page)
        if (r) ui_rect_clear(*r);
    PanelLayout L{UiScale{ppu, -ppu}};
    const int hover = e.hovered_widget;
    // The index is at once the button, its widget number and its mode, so these three numberings
    // have to stay in step.
    for (int i = 0; i < kEditorToolCount; ++i) L.button(p.tools[i], hover == i || e.mode == i);
    L.choice(p.sub_mode, hover == kWidgetSubMode);
    L.button(p.save, hover == kWidgetSave);
    L.number(p.zoom, hover == kWidgetZoom);
    L.number(p.strength, hover == kWidgetStrength);
    L.number(p.focus, hover == kWidgetFocus);
    L.number(p.radius, hover == kWidgetRadius);

    char text[160];
    const float u = editor_units_per_pixel();
    const float radius = float(p.radius.value) * u;
    std::snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", radius,
                  radius * float(p.focus.value));
    L.line(text);

    switch (e.mode) {
    case kToolBillboards:
        L.number(p.billboard_spacing, hover == kWidgetBillboardSpacing);
        L.number(p.billboard_height, hover == kWidgetBillboardHeight);
        L.line(editor_billboard_texture_label());
        break;
    case kToolGradientPlacement:
        L.button(p.new_gradient, hover == kWidgetNewGradient);
        std::snprintf(text, sizeof text, "Length: %.2f", editor_gradient_length());
        L.line(text);
        break;
    case kToolGradientEdit: {
        L.choice(p.segment_type, hover == kWidgetSegmentType);
        L.number(p.granularity, hover == kWidgetGranularity);
        L.y -= kPanelLine; // a wider gap before the buttons
        L.button(p.set_from_terrain, hover == kWidgetSetFromTerrain);
        L.button(p.flatten, hover == kWidgetFlatten);
        const Gradient *g = grow_get(e.gradients, e.selected_gradient);
        const GradientPoint *pt = g ? grow_get(g->points, e.selected_point) : nullptr;
        if (pt) {
            std::snprintf(text, sizeof text, "Slope: %.3f", editor_gradient_selected_slope());
            L.line(text);
            std::snprintf(text, sizeof text, "Height: %.2f", pt->h);
            L.line(text);
        }
        break;
    }
    case kToolTilemapEdit: {
        L.number(p.tile, hover == kWidgetTile);
        const int kind = int(std::clamp(p.tile.value, 0.0, 255.0));
        if (gl_on()) {
            glPushMatrix();
            // The quad grows upwards from its lower left corner. With the pen row at -30 it spans
            // -33 to -29, and the next row, at -34.5, starts 1.5 below it.
            glTranslatef(kPanelLeft, L.y + 1 - kTilePreview, 0);
            glScalef(kTilePreview, kTilePreview, 1);
            glColor4f(1, 1, 1, 1);
            editor_draw_textured_quad(e.terrain->tile_texture[kind]);
            glPopMatrix();
        }
        L.y -= kTilePreview + 0.5f;
        break;
    }
    case kToolDecals:
        L.number(p.decal_spacing, hover == kWidgetDecalSpacing);
        L.choice(p.orientation, hover == kWidgetOrientation);
        break;
    default: break;
    }

    float m[2] = {0, 0};
    editor_mouse_map(m);
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", m[0], editor_terrain_height(m[0], m[1]),
                  m[1]);
    L.line(text);
    L.line(e.status ? e.status : "");

    // The whole strip: over the panel the mouse always hovers an item.
    p.dummy.rect = MenuRect{-1, -1, int(kPanelBand * ppu), H + 1};

    if (gl_on()) {
        glPopAttrib();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

void editor_draw() {
    EditorState &e = editor_state();
    const int *size = loop_window_size();
    if (!e.terrain || size[0] < 1 || size[1] < 1) return; // no area: nothing to draw
    float m[2];
    if (!editor_mouse_map(m)) return;
    if (gl_on()) {
        // Saves the enables, the colour, the blend, alpha and depth functions and the light
        // settings that draw_map changes. Matrices and viewport are not in these groups; the
        // projection is set anew at the end.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                     GL_LIGHTING_BIT);
        draw_map(m);
        glPopAttrib();
    }
    editor_draw_panel();
    if (gl_on()) {
        // The overlays and menus drawn after the view expect the scene's projection.
        scene_set_projection(size[0], size[1]);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_DEPTH_TEST);
    }
}

// ---- Drawing routines -----------------------------------------------------------

void editor_draw_ring(float x, float z, float c, float w) {
    // The ring's middle line has radius c and its width is w: 1 and 0.5 give 0.75 to 1.25. A width
    // over twice c stops at an inner radius of 0 and makes a full disc.
    const float r0 = std::max(0.0f, c - w / 2), r1 = c + w / 2;
    glBegin(GL_TRIANGLE_STRIP);
    // Running up to and including the last index repeats the first pair of points, which closes
    // the strip; the line loop of editor_draw_circle closes by itself.
    for (int i = 0; i <= kCircleSegments; ++i) {
        const float a = 2 * kPi * float(i) / kCircleSegments;
        const float s = std::sin(a), co = std::cos(a);
        glVertex3f(x + r0 * s, 0, z + r0 * co);
        glVertex3f(x + r1 * s, 0, z + r1 * co);
    }
    glEnd();
}

void editor_draw_circle(float x, float z, float r) {
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < kCircleSegments; ++i) {
        const float a = 2 * kPi * float(i) / kCircleSegments;
        glVertex3f(x + r * std::sin(a), 0, z + r * std::cos(a));
    }
    glEnd();
}

// Rings are drawn in black and then narrower in the light colour, which leaves a black rim of r /
// 8 on both edges: the large one covers 0.75 r to 1.25 r, its light part 0.875 r to 1.125 r. Angle
// 0 points along +z, down the screen in the map view. The handle lies behind the centre and the
// tip ahead of it, on one line.
void editor_draw_object_sign(float x, float z, float angle, int selected) {
    const float r = editor_pick_radius(), h = editor_handle_length();
    const float s = std::sin(angle), c = std::cos(angle);
    const float hx = x - h * s, hz = z - h * c;        // the rotation handle
    const float tx = x + 2 * r * s, tz = z + 2 * r * c; // the arrow's tip
    const float outer[3] = {0, 0, 0};
    const float inner[3] = {1, 1, selected ? 0.0f : 1.0f}; // selected: yellow
    glColor3fv(outer);
    editor_draw_ring(x, z, r, r * 0.5f);
    editor_draw_ring(hx, hz, r * 0.5f, r * 0.5f);
    glColor3fv(inner);
    editor_draw_ring(x, z, r, r * 0.25f);
    editor_draw_ring(hx, hz, r * 0.5f, r * 0.25f);
    glBegin(GL_LINES);
    glVertex3f(hx, 0, hz);
    glVertex3f(tx, 0, tz);
    glEnd();
    // The arrow head: two barbs back from the tip.
    glBegin(GL_TRIANGLES);
    glVertex3f(tx, 0, tz);
    glVertex3f(tx - r * s + 0.6f * r * c, 0, tz - r * c - 0.6f * r * s);
    glVertex3f(tx - r * s - 0.6f * r * c, 0, tz - r * c + 0.6f * r * s);
    glEnd();
}

// Fills the unit square with the current colour, multiplied by the texture if there is one, so a
// caller sets white to show the texture unchanged. Texturing is off afterwards in both cases.
void editor_draw_textured_quad(uint32_t texture) {
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        scene_bind_texture(texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(0, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// Replaces the current matrix, so the caller picks the matrix mode and saves the old matrix first.
// A point (px, py) ends up at (x + sx * px, y + sy * py).
void editor_set_view(float x, float y, float sx, float sy) {
    glLoadIdentity();
    glTranslatef(x, y, 0);
    glScalef(sx, sy, 1);
}
