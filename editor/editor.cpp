// The editor's state, its panel, the map view's geometry and the dispatch of
// keys, the mouse and ticks to the tools.
#include "editor/editor.h"

#include "core/console.h"
#include "core/mem.h"
#include "core/texture.h"
#include "game/loop.h"
#include "game/menu_item.h"
#include "platform/velk_log.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sends key, mouse and tick events either to the panel or to the current tool, and converts window
// pixels to world coordinates. Two file-level objects hold everything: the editor state, reset by
// editor_init and editor_free, and the panel, which outlives both. A left press in editor_input
// records in held whether it landed on the map or on a widget, and editor_update reads held to
// repeat the matching action each tick. Input and ticks do nothing until editor_init has run.
const char *const kEditorToolLabels[kEditorToolCount] = {
    "Raise",
    "Lower",
    "Smooth",
    "Smudge",
    "Snap",
    "Gradient Linear Paint",
    "Gradient Linear Add",
    "Gradient Radial Paint",
    "Gradient Radial Add",
    "Gradient Placement",
    "Gradient Edit",
    "Timing Gate",
    "Billboards",
    "Statues",
    "Tilemap Edit",
    "Decals",
};

namespace {

// The choice stores an index into this list, so the order must follow EditorSubMode; the other two
// lists follow their enums in the same way.
constexpr const char *kSubModeOptions[] = {"Assign", "Raise Only", "Lower Only"};
constexpr const char *kSegmentTypeOptions[] = {"Line", "Curve"};
constexpr const char *kOrientationOptions[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
// '=' raises the zoom past the slider's 8 but stops here: 2^Zoom must stay
// a finite, usable scale.
constexpr double kZoomKeyMaximum = 20;
// A fixed seed makes editor_rand give the same sequence after each editor_init until it is
// reseeded.
constexpr uint32_t kEditorSeed = 1;

EditorState g_editor;
EditorPanel g_panel;
int g_active = 0;

// Items start with the hidden rectangle; editor_draw_panel gives them their real ones when it lays
// the strip out.
MenuNumber number(const char *label, double value, double step, double lo, double hi) {
    return MenuNumber{label, value, step, lo, hi, kMenuRectHidden, 0, 0};
}

MenuChoice choice(const char *label, const char *const *options, int count, int index) {
    return MenuChoice{label, options, count, index, kMenuRectHidden};
}

MenuButton button(const char *label) { return MenuButton{label, kMenuRectHidden}; }

void build_panel(EditorPanel &p) {
    // A tool's button index is its mode, so the label table must keep the order of EditorTool.
    for (int i = 0; i < kEditorToolCount; ++i) p.tools[i] = button(kEditorToolLabels[i]);
    p.sub_mode = choice("SubMode", kSubModeOptions, 3, 0);
    p.save = button("Save");
    p.zoom = number("Zoom", 1, 0.125, -2, 8);
    p.strength = number("Strength", 8, 0.25, 0, 16);
    p.focus = number("Focus", 0.5, 0.03125, 0, 1);
    p.radius = number("Radius", 64, 1, 1, 64);
    p.billboard_spacing = number("Spacing", 1, 0.25, 0.25, 1000);
    p.billboard_height = number("Height", 0, 0.25, -50, 50);
    p.new_gradient = button("New Gradient");
    p.segment_type = choice("Segment Type", kSegmentTypeOptions, 2, 0);
    p.granularity = number("Granularity", 0, 0.0625, 0, 1);
    p.set_from_terrain = button("Set From Terrain");
    p.flatten = button("Flatten");
    p.tile = number("Tile", 0, 1, 0, 255);
    p.decal_spacing = number("Spacing", 0.75, 0.0625, 0.25, 1000);
    p.orientation = choice("Orientation", kOrientationOptions, 5, kOrientFlow);
    p.dummy = button("dummy");
    // The position in this list is the item's EditorWidget number, which editor_widget_action
    // switches on: 16 tool buttons, then SubMode as 16, Save as 17, up to the dummy as 32. A new
    // item needs the same place in both. The pointers lead into p itself, so a copied panel would
    // still point at the rectangles of the first one.
    MenuRect **page = p.page;
    for (int i = 0; i < kEditorToolCount; ++i) *page++ = &p.tools[i].rect;
    *page++ = &p.sub_mode.rect;
    *page++ = &p.save.rect;
    *page++ = &p.zoom.rect;
    *page++ = &p.strength.rect;
    *page++ = &p.focus.rect;
    *page++ = &p.radius.rect;
    *page++ = &p.billboard_spacing.rect;
    *page++ = &p.billboard_height.rect;
    *page++ = &p.new_gradient.rect;
    *page++ = &p.segment_type.rect;
    *page++ = &p.granularity.rect;
    *page++ = &p.set_from_terrain.rect;
    *page++ = &p.flatten.rect;
    *page++ = &p.tile.rect;
    *page++ = &p.decal_spacing.rect;
    *page++ = &p.orientation.rect;
    *page++ = &p.dummy.rect; // last: the whole strip, so the panel always hovers something
    *page = nullptr;
}

// Builds the panel during static initialisation, so its values exist before the first editor_init.
// It must stay below g_panel, because objects of one source file are initialised in the order they
// are defined.
struct PanelInit {
    PanelInit() { build_panel(g_panel); }
} g_panel_init;

int key_code(MenuKey key) { return main_run().menu_keys[key]; }
// An unbound key has code 0; without the first test an event with code 0 would match every unbound
// key.
bool is_key(int code, MenuKey key) { return key_code(key) != 0 && code == key_code(key); }

// Zoom is an exponent: 0 fits the terrain's extent into the window height, 1 shows half of it, -2
// four times as much.
float zoom_factor() { return std::exp2(float(g_panel.zoom.value)); }

// The window's size in pixels; false while it has no area.
bool window_area(int &w, int &h) {
    const int *size = loop_window_size();
    w = size[0];
    h = size[1];
    return w >= 1 && h >= 1;
}

void update_hover() {
    EditorState &e = g_editor;
    const int *mouse = loop_mouse_position();
    // The lookup runs only after the mouse has moved, so a resting mouse keeps its hovered index
    // even if the layout changes under it.
    if (mouse[0] == e.last_mouse[0] && mouse[1] == e.last_mouse[1]) return;
    e.last_mouse[0] = mouse[0];
    e.last_mouse[1] = mouse[1];
    e.hovered_widget = ui_item_under_mouse(g_panel.page);
}

// Tools whose stroke is committed on release; relies on Raise to Snap being the values 0 to 4. The
// gradient paints, 5 to 8, fall outside, so their changes wait for another commit, such as 'u' or
// a tool change.
bool brush_tool(int mode) { return mode >= kToolRaise && mode <= kToolSnap; }

// What a left press on the map does in the current tool.
void tool_press() {
    EditorState &e = g_editor;
    switch (e.mode) {
    case kToolRaise:
    case kToolLower:
    case kToolSmooth:
    case kToolSnap:
        // Commits changes left from earlier first, so the stroke starts from a current reference
        // and becomes an undo level of its own.
        editor_commit();
        break;
    case kToolSmudge: {
        float m[2];
        // Starts the trailing point under the mouse, so that the first pass does not smudge from
        // where the last stroke ended.
        if (editor_mouse_map(m)) {
            e.smudge_anchor[0] = m[0];
            e.smudge_anchor[1] = m[1];
        }
        editor_commit();
        break;
    }
    case kToolGradientPlacement: editor_gradient_placement_press(); break;
    case kToolGradientEdit: editor_gradient_edit_press(); break;
    case kToolTimingGate: editor_gate_press(); break;
    case kToolBillboards: editor_billboard_press(); break;
    case kToolStatues: editor_statue_press(); break;
    case kToolDecals: editor_decal_press(); break;
    // The gradient paints and Tilemap Edit need nothing at the press; they work from tool_tick
    // alone.
    default: break;
    }
}

// The current tool's tick while the left button is held on the map.
void tool_tick() {
    EditorState &e = g_editor;
    // The press sets the counter to 0, so the first tick of a hold passes the period tests below
    // at once and the brushes act on ticks 0, 32, 64 and so on. It counts even while the mouse has
    // no map position.
    const unsigned tick = e.brush_ticks++;
    float m[2];
    if (!editor_mouse_map(m)) return; // no window area: the mouse is off the map
    switch (e.mode) {
    case kToolRaise:
    case kToolLower:
    case kToolSmooth:
    case kToolSmudge:
    case kToolGradientLinearPaint:
    case kToolGradientLinearAdd:
    case kToolGradientRadialPaint:
    case kToolGradientRadialAdd:
        if (tick % kBrushTickPeriod == 0) editor_brush_pass();
        break;
    case kToolSnap:
        if (tick % kSnapTickPeriod == 0) editor_snap_pass();
        break;
    case kToolTilemapEdit:
        if (tick % kBrushTickPeriod == 0) editor_tile_pass();
        break;
    // From here on the tools follow the mouse on every tick, with no period.
    case kToolGradientPlacement: editor_gradient_placement_drag(); break;
    case kToolGradientEdit: editor_gradient_edit_drag(); break;
    case kToolTimingGate: editor_gate_drag(); break;
    case kToolBillboards: editor_billboard_spray(); break;
    case kToolStatues: editor_statue_drag(); break;
    case kToolDecals: editor_decal_drag(); break;
    default: break;
    }
}

void set_pressed_status(int code) {
    EditorState &e = g_editor;
    // The ctype functions are undefined for negative values other than EOF, hence the unsigned
    // type. 's' gives "Pressed 0x73 ('s')", while backspace gives only "Pressed 0x08".
    const unsigned char c = static_cast<unsigned char>(code);
    if (std::isalnum(c) || std::ispunct(c) || std::isblank(c))
        std::snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x ('%c')", code, c);
    else
        std::snprintf(e.status_buffer, sizeof e.status_buffer, "Pressed 0x%02x", code);
    e.status = e.status_buffer;
}

// The keys of the map (step 7 of the input): 1 when used.
int map_key(int code, int pressed) {
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    const float E = t ? t->extent : 0;
    if (!pressed) return 0; // characters arrive as presses only
    // A quarter of the world height shown in the window: with an extent of 1024 and Zoom 1 that is
    // 1024 / 2 * 0.25 = 128 feet. The view centre is not clamped to the terrain.
    const float step = E / zoom_factor() * 0.25f;
    // The bound keys are compared before the characters below, so a direction bound to a letter
    // takes precedence over that letter's command.
    if (is_key(code, kKeyLeft)) {
        e.view_centre[0] -= step;
        return 1;
    }
    if (is_key(code, kKeyRight)) {
        e.view_centre[0] += step;
        return 1;
    }
    if (is_key(code, kKeyUp)) {
        e.view_centre[1] -= step;
        return 1;
    }
    if (is_key(code, kKeyDown)) {
        e.view_centre[1] += step;
        return 1;
    }
    MenuNumber &zoom = g_panel.zoom, &strength = g_panel.strength;
    switch (code) {
    case '=':
        zoom.value = std::min(zoom.value + 0.5, kZoomKeyMaximum);
        return 1;
    case '-':
        zoom.value = std::max(zoom.value - 0.5, zoom.minimum);
        return 1;
    case ']':
        // The limit is the terrain's extent, not the slider's 16. Doubling leaves 0 at 0, so from
        // there only the slider raises the strength.
        strength.value = std::clamp(float(strength.value) * 2.0f, 0.0f, E);
        return 1;
    case '[':
        strength.value = std::clamp(float(strength.value) * 0.5f, 0.0f, E);
        return 1;
    case 's': editor_save(); return 1;
    case 'p': editor_export_pov(); return 1;
    case 'u': editor_commit(); return 1;
    // Backspace; 'u' above commits without undoing.
    case 8: editor_undo(); return 1;
    case 'f': gradient_reset_profile(); return 1;
    case 127:
    case 'x':
        // A tool that has nothing to delete returns 0, which leaves the key to the game.
        if (e.mode == kToolBillboards) editor_billboard_delete();
        else if (e.mode == kToolStatues) editor_statue_delete();
        else if (e.mode == kToolDecals) editor_decal_delete(0);
        else return 0;
        return 1;
    case 'X':
        if (e.mode != kToolDecals) return 0;
        // Clears a radius of 50 feet around the mouse, where 'x' passes 0 for the pick radius.
        editor_decal_delete(50);
        return 1;
    case 'd':
        if (e.mode == kToolStatues) editor_statue_copy();
        else if (e.mode == kToolDecals) editor_decal_add(1);
        else return 0;
        return 1;
    default: break;
    }
    if (code >= '1' && code <= '9') {
        // The digits go through a table, not straight to modes: '1' is Smooth (mode 2) and '9' is
        // Timing Gate (mode 11). Raise and Lower have no digit.
        editor_select_tool(kEditorDigitTools[code - '1']);
        return 1;
    }
    return 0;
}

} // namespace

EditorState &editor_state() { return g_editor; }
EditorPanel &editor_panel() { return g_panel; }
int editor_active() { return g_active; }

// Also hides the rectangles until the next layout and returns the Tile maximum to 255 until the
// next editor_init.
void editor_panel_reset() { build_panel(g_panel); }

void editor_init(VelkWindow *window, Terrain *terrain) {
    // The assignment below overwrites the buffer pointers, so a previous set-up has to be freed
    // first or its memory would leak.
    if (g_active) editor_free();
    EditorState &e = g_editor;
    e = EditorState{};
    e.window = window;
    e.terrain = terrain;
    e.mode = kToolRaise;
    e.hovered_widget = -1;
    e.last_mouse[0] = e.last_mouse[1] = -1000000; // the first check finds the hover
    e.view_centre[0] = e.view_centre[1] = terrain->extent / 2;
    e.selected_gradient = e.selected_point = -1;
    e.selected_gate = -1;
    e.last_sprayed_billboard = -1;
    // The copy operations use the first of each list until another is picked.
    e.selected_billboard = e.selected_statue = e.selected_decal = 0;
    // Widening before the multiplication keeps the product out of int range limits. With P = 257
    // there are 66049 cells: 264196 bytes of heights and 198147 of shading in each slot.
    const size_t cells = size_t(terrain->P) * size_t(terrain->P);
    e.reference = static_cast<float *>(mem_alloc_or_exit(cells * sizeof(float)));
    for (EditorUndoSlot &slot : e.undo) {
        slot.heights = static_cast<float *>(mem_alloc_or_exit(cells * sizeof(float)));
        slot.shading = static_cast<uint8_t *>(mem_alloc_or_exit(cells * 3));
    }
    // The reference equals the terrain and the dirty flag is 0, so a commit before the first edit
    // pushes no level.
    std::memcpy(e.reference, terrain->heights, cells * sizeof(float));
    mt_seed_state(&e.random, kEditorSeed);
    g_active = 1;
    // Needs the slots allocated above. The loaded surface becomes the level that undo can return
    // to.
    editor_push_undo();
    e.status = "OK";
    // The panel keeps its values between tracks, so the new maximum must be set before the clamp:
    // a tile of 40 left from the last track becomes 12 if only 0 to 12 exist now.
    g_panel.tile.maximum = editor_tile_maximum(terrain);
    g_panel.tile.value = std::clamp(g_panel.tile.value, g_panel.tile.minimum, g_panel.tile.maximum);
    // Must come after the state reset, which would otherwise discard the gradients read here.
    editor_read_edinfo();
}

void editor_free() {
    EditorState &e = g_editor;
    std::free(e.reference);
    for (EditorUndoSlot &slot : e.undo) {
        std::free(slot.heights);
        std::free(slot.shading);
    }
    // Each gradient owns two arrays, which have to go before the list that holds their pointers.
    for (int i = 0; i < e.gradients.count; ++i) {
        grow_free(e.gradients.data[i].points);
        grow_free(e.gradients.data[i].types);
    }
    grow_free(e.gradients);
    // Drops the freed pointers and the terrain, which the editor does not own. The indices are
    // then set to -1, because 0 would name a real item.
    e = EditorState{};
    e.hovered_widget = -1;
    e.selected_gradient = e.selected_point = e.selected_gate = -1;
    e.selected_billboard = e.last_sprayed_billboard = -1;
    e.selected_statue = e.selected_decal = -1;
    g_active = 0;
}

int editor_input(int code, int pressed) {
    EditorState &e = g_editor;
    if (code == 9) return 0;
    if (!g_active) return 0;
    // Set before the key is dispatched, so a command that reports its own status, such as Save,
    // replaces this text.
    if (pressed && code >= 0 && code < 256) set_pressed_status(code);
    // Refreshed here as well as in each tick, so a press acts on the item under the mouse now and
    // not on the one from the last tick.
    update_hover();
    if (is_key(code, kKeyCursorLeft)) {
        if (pressed) {
            e.brush_ticks = 0;
            if (e.hovered_widget >= 0) {
                // The offset keeps widget holds apart from 0 and 1: holding Zoom, item 18, gives
                // 65536 + 18 = 65554.
                e.held = e.hovered_widget + kEditorHeldWidget;
                editor_widget_action(code);
                return 0;
            }
            e.held = 1;
            tool_press();
            return 1;
        }
        // Only a press that began on the map finishes a stroke; letting go of a widget just clears
        // held.
        if (e.held == 1) {
            if (brush_tool(e.mode)) editor_commit();
            else if (e.mode == kToolGradientPlacement && e.drag_state != 0)
                editor_gradient_placement_release();
        }
        e.held = 0;
        return 1;
    }
    if (is_key(code, kKeyCursorRight)) {
        // Panning has its own flag, so it works during a left hold, and it is tested before the
        // widgets, so it also starts over the panel.
        e.panning = pressed ? 1 : 0;
        if (pressed) editor_mouse_position(e.pan_anchor);
        return 1;
    }
    // Over the panel, keys and releases count as used and never reach map_key. The dummy item
    // spans the whole strip, so this also holds between the visible items.
    if (e.hovered_widget >= 0) {
        if (pressed) editor_widget_action(code);
        return 1;
    }
    return map_key(code, pressed);
}

void editor_widget_action(int code) {
    EditorState &e = g_editor;
    EditorPanel &p = g_panel;
    const int w = e.hovered_widget;
    if (w >= 0 && w < kEditorToolCount) {
        if (ui_item_activated(p.tools[w].rect, code)) editor_select_tool(w);
        return;
    }
    switch (w) {
    case kWidgetSubMode: ui_choice_key(p.sub_mode, code); break;
    case kWidgetSegmentType:
        ui_choice_key(p.segment_type, code);
        // Called after each key on this item, whether or not the choice changed.
        editor_gradient_segment_type_changed();
        break;
    case kWidgetOrientation: ui_choice_key(p.orientation, code); break;
    case kWidgetZoom: ui_number_key(p.zoom, code); break;
    case kWidgetStrength: ui_number_key(p.strength, code); break;
    case kWidgetFocus: ui_number_key(p.focus, code); break;
    case kWidgetRadius: ui_number_key(p.radius, code); break;
    case kWidgetBillboardSpacing: ui_number_key(p.billboard_spacing, code); break;
    case kWidgetGranularity: ui_number_key(p.granularity, code); break;
    case kWidgetTile: ui_number_key(p.tile, code); break;
    case kWidgetDecalSpacing: ui_number_key(p.decal_spacing, code); break;
    case kWidgetBillboardHeight: {
        // Compares values so that a key which leaves the height alone does not touch the selected
        // billboard.
        const double before = p.billboard_height.value;
        ui_number_key(p.billboard_height, code);
        if (p.billboard_height.value != before) editor_billboard_height_changed();
        break;
    }
    case kWidgetSave:
        if (ui_item_activated(p.save.rect, code)) editor_save();
        break;
    case kWidgetNewGradient:
        if (ui_item_activated(p.new_gradient.rect, code)) editor_new_gradient();
        break;
    case kWidgetSetFromTerrain:
        if (ui_item_activated(p.set_from_terrain.rect, code)) editor_gradient_set_from_terrain();
        break;
    case kWidgetFlatten:
        if (ui_item_activated(p.flatten.rect, code)) gradient_reset_profile();
        break;
    default: break; // the dummy item and no item
    }
}

void editor_update() {
    EditorState &e = g_editor;
    if (!g_active) return;
    update_hover();
    // Runs before the tool's tick, so the tool sees the moved view. The anchor follows the mouse,
    // so each tick adds only the latest movement: 10 pixels to the right at 0.5 feet per pixel
    // lower the centre's x by 5, and the ground stays under the cursor.
    if (e.panning) {
        float mouse[2];
        editor_mouse_position(mouse);
        const float u = editor_units_per_pixel();
        e.view_centre[0] += (e.pan_anchor[0] - mouse[0]) * u;
        e.view_centre[1] += (e.pan_anchor[1] - mouse[1]) * u;
        e.pan_anchor[0] = mouse[0];
        e.pan_anchor[1] = mouse[1];
    }
    if (e.held == 0) return;
    if (e.held >= kEditorHeldWidget) {
        // A held slider follows the mouse only while it is over that same item; off it the hold
        // pauses, and it resumes on return.
        if (e.held - kEditorHeldWidget == e.hovered_widget) editor_widget_action(kUiDragCode);
        return;
    }
    tool_tick();
}

void editor_select_tool(int mode) {
    EditorState &e = g_editor;
    if (mode < 0 || mode >= kEditorToolCount || mode == e.mode) return;
    // Commits while the old tool is still current, so its pending changes become their own undo
    // level.
    editor_commit();
    e.mode = mode;
}

// ---- Geometry ---------------------------------------------------------------

int editor_screen_to_map(const float point[2], float out[2]) {
    int w, h;
    if (!window_area(w, h) || !g_editor.terrain) return 0;
    // The window's height spans this many feet, and both axes divide by the height to keep the
    // scale equal. For an 800 x 600 window, extent 1024, Zoom 1 and centre (512, 512), it is 512,
    // and the point (700, 300) maps to x = 300 / 600 * 512 + 512 = 768 and z = 512.
    const float feet = g_editor.terrain->extent / zoom_factor();
    out[0] = (point[0] - float(w / 2)) / float(h) * feet + g_editor.view_centre[0];
    out[1] = (point[1] - float(h / 2)) / float(h) * feet + g_editor.view_centre[1];
    return 1;
}

int editor_mouse_map(float out[2]) {
    float mouse[2];
    editor_mouse_position(mouse);
    return editor_screen_to_map(mouse, out);
}

void editor_mouse_position(float out[2]) {
    const int *m = loop_mouse_position();
    out[0] = float(m[0]);
    out[1] = float(m[1]);
}

float editor_units_per_pixel() {
    int w, h;
    if (!window_area(w, h) || !g_editor.terrain) return 0;
    // Must match the scale of editor_screen_to_map, or the ground would slip from under the mouse
    // while panning.
    return g_editor.terrain->extent / (zoom_factor() * float(h));
}

float editor_pick_radius() {
    const float E = g_editor.terrain ? g_editor.terrain->extent : 0;
    // One percent of the shown height, halved, but never under 0.5 feet: with an extent of 1024,
    // Zoom 1 gives 5.12 / 2 = 2.56, and Zoom 5 gives 0.32, raised to 1 and halved to 0.5.
    return std::max(1.0f, E / zoom_factor() * 0.01f) / 2;
}

float editor_handle_length() { return 8 * editor_pick_radius(); }

float editor_terrain_height(float x, float z) {
    return g_editor.terrain ? terrain_height_at(g_editor.terrain, x, z) : 0;
}

// ---- Status and random numbers ---------------------------------------------------

void editor_set_status(const char *text) { g_editor.status = text; }

// Dropping 17 of 32 bits keeps the upper 15, so the result is 0 to 32767 and never negative.
int editor_rand() { return int(mt_next_state(&g_editor.random) >> 17); }

void editor_seed_random(uint32_t seed) { mt_seed_state(&g_editor.random, seed); }

const char *editor_billboard_texture_label() {
    const TrackState &s = track_state();
    const Billboard *b = grow_get(s.billboards, g_editor.selected_billboard);
    // A missing billboard and a missing texture name both end as "[none]", so the result is never
    // null.
    const char *name = b ? tex_name(b->texture) : nullptr;
    return name ? name : "[none]";
}
