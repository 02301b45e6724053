// The track editor: a top-down map of the loaded track's terrain with a tool
// panel on the left, in which the mouse reshapes the ground, paints tiles and
// places decals, statues, billboards and timing gates. It exists only with
// "--editor": track loading sets it up (editor_init) and frees it
// (editor_free); while the editor view is shown the frame loop draws
// editor_draw, events go to editor_input first and each tick runs
// editor_update.
//
// Coordinates: world x and z in feet (the map shows +x to the right and +z
// downward); window points in pixels, origin top left, y down. The mouse and
// window size are the frame loop's (loop_mouse_position, loop_window_size).
//
// Components: editor.cpp (state, view, input, panel), editor_draw.cpp (the
// map view and the panel), undo.cpp (commit, undo, Save, "edinfo",
// "track.pov"), brush.cpp and gradient.cpp (terrain brushes and gradients),
// tile.cpp (tile brush), objects.cpp (gates, billboards, statues, decals).
#pragma once

#include "core/grow_array.h"
#include "core/random.h"
#include "game/menu_item.h"

#include <cstdint>
#include <functional>
#include <string>

struct VelkWindow;
struct Terrain;
struct VFile;

// ---- Tools ------------------------------------------------------------------

enum EditorTool {
    kToolRaise = 0,
    kToolLower = 1,
    kToolSmooth = 2,
    kToolSmudge = 3,
    kToolSnap = 4,
    kToolGradientLinearPaint = 5,
    kToolGradientLinearAdd = 6,
    kToolGradientRadialPaint = 7,
    kToolGradientRadialAdd = 8,
    kToolGradientPlacement = 9,
    kToolGradientEdit = 10,
    kToolTimingGate = 11,
    kToolBillboards = 12,
    kToolStatues = 13,
    kToolTilemapEdit = 14,
    kToolDecals = 15,
    kEditorToolCount = 16,
};

// Button labels of the tools, by mode.
extern const char *const kEditorToolLabels[kEditorToolCount];
// The tools of the keys '1' to '9'.
constexpr int kEditorDigitTools[9] = {kToolSmooth,
                                      kToolSnap,
                                      kToolGradientLinearPaint,
                                      kToolGradientLinearAdd,
                                      kToolGradientRadialPaint,
                                      kToolGradientRadialAdd,
                                      kToolGradientPlacement,
                                      kToolGradientEdit,
                                      kToolTimingGate};

// ---- The panel ----------------------------------------------------------------

// Page indices of the panel's items; 0-15 are the tool buttons by mode.
enum EditorWidget {
    kWidgetSubMode = 16,
    kWidgetSave = 17,
    kWidgetZoom = 18,
    kWidgetStrength = 19,
    kWidgetFocus = 20,
    kWidgetRadius = 21,
    kWidgetBillboardSpacing = 22,
    kWidgetBillboardHeight = 23,
    kWidgetNewGradient = 24,
    kWidgetSegmentType = 25,
    kWidgetGranularity = 26,
    kWidgetSetFromTerrain = 27,
    kWidgetFlatten = 28,
    kWidgetTile = 29,
    kWidgetDecalSpacing = 30,
    kWidgetOrientation = 31,
    kWidgetDummy = 32, // the whole panel strip, never drawn; always last
    kEditorWidgetCount = 33,
};

// SubMode options (the brushes' direction limit).
enum EditorSubMode { kSubModeAssign = 0, kSubModeRaiseOnly = 1, kSubModeLowerOnly = 2 };
// Segment Type options (also the profile points' types).
enum GradientSegmentType { kSegmentLine = 0, kSegmentCurve = 1 };
// Decal Orientation options.
enum DecalOrientation {
    kOrientCopy = 0,
    kOrientRandom = 1,
    kOrientFlow = 2,
    kOrientFlow2 = 3,
    kOrientUphill = 4,
};

// The panel's items. Their values live for the run, from one track to the
// next; editor_init only sets the Tile maximum.
struct EditorPanel {
    MenuButton tools[kEditorToolCount];
    MenuChoice sub_mode;         // "Assign", "Raise Only", "Lower Only"
    MenuButton save;
    MenuNumber zoom;             // 1, step 0.125, -2..8 (the keys go beyond 8)
    MenuNumber strength;         // 8, step 0.25, 0..16 (']' and '[' reach 0..E)
    MenuNumber focus;            // 0.5, step 1/32, 0..1
    MenuNumber radius;           // window pixels: 64, step 1, 1..64
    MenuNumber billboard_spacing; // 1, step 0.25, 0.25..1000
    MenuNumber billboard_height; // 0, step 0.25, -50..50
    MenuButton new_gradient;
    MenuChoice segment_type;     // "Line", "Curve"
    MenuNumber granularity;      // 0, step 1/16, 0..1
    MenuButton set_from_terrain;
    MenuButton flatten;
    MenuNumber tile;             // 0, step 1, 0..max (editor_init sets max)
    MenuNumber decal_spacing;    // 0.75, step 1/16, 0.25..1000
    MenuChoice orientation;      // "Copy", "Random", "Flow", "Flow2", "Uphill"; "Flow"
    MenuButton dummy;
    MenuRect *page[kEditorWidgetCount + 1]; // the rects in page order, null last
};
EditorPanel &editor_panel();
// Puts every panel value back to its initial value (tests).
void editor_panel_reset();

// ---- Gradients --------------------------------------------------------------------

struct GradientPoint {
    float t; // distance along the line from p0, feet
    float h; // height, feet
};

// An editable height profile laid along the line p0-p1 on the ground.
struct Gradient {
    float p0[2];                     // (x, z) feet: the profile's distance 0
    float p1[2];                     // direction, and for a flat profile the length
    GrowArray<GradientPoint> points; // ascending t
    GrowArray<uint8_t> types;        // per point: its segment's GradientSegmentType
};

// ---- The editor's state ------------------------------------------------------------

constexpr int kUndoSlots = 8;

// One undo level: a copy of the terrain's heights and shading.
struct EditorUndoSlot {
    float *heights;   // P x P
    uint8_t *shading; // P x P x 3
};

// held values other than 0 and 1: widget index + kEditorHeldWidget.
constexpr int kEditorHeldWidget = 0x10000;
// Brushes act on every 32nd tick of a hold, Snap on every 16th.
constexpr unsigned kBrushTickPeriod = 32;
constexpr unsigned kSnapTickPeriod = 16;

struct EditorState {
    VelkWindow *window;      // kept, not otherwise used
    Terrain *terrain;        // null while no editor is set up
    int mode;                // EditorTool
    int hovered_widget;      // page index under the mouse, -1 none
    int held;                // 0 nothing, 1 a map press, widget + kEditorHeldWidget
    int panning;             // 1 while the right button is down
    float pan_anchor[2];     // window pixels of the last panning step
    int last_mouse[2];       // mouse position at the last hover check
    float view_centre[2];    // world x, z at the window centre
    unsigned brush_ticks;    // held ticks of the brushes; 0 at each left press
    int drag_state;          // 0 nothing or a new object, 1 a position, 2 a handle
    float smudge_anchor[2];  // the Smudge brush's trailing point
    float *reference;        // P x P: the last committed surface
    int reference_dirty;     // heights changed since the last commit
    GrowArray<Gradient> gradients;
    int selected_gradient, selected_point;               // -1 none
    int selected_gate;                                   // -1 none
    int selected_billboard, last_sprayed_billboard;      // -1 none
    int selected_statue, selected_decal;                 // -1 none
    EditorUndoSlot undo[kUndoSlots];
    int undo_write;          // the slot the next push fills, 0..7
    int undo_levels;         // 0..8
    const char *status;      // the panel's last line; "OK" after init
    char status_buffer[64];  // the line of the last key pressed
    Mt19937 random;          // random angles and tile alternates
};
EditorState &editor_state();
// 1 between editor_init and editor_free.
int editor_active();

// ---- Life cycle, frame, events, ticks (editor.cpp, editor_draw.cpp) -------------

// Sets the editor up for the loaded terrain (track loading calls it after
// the statue grid): Raise, view centre (E/2, E/2), no gradients, reference
// heights and the undo ring (out-of-memory exit on failure), the loaded
// terrain as the first undo level, status "OK", the Tile maximum, then the
// track folder's "edinfo". The panel values are kept.
void editor_init(VelkWindow *window, Terrain *terrain);
// Frees the reference heights, the undo ring and the gradients.
void editor_free();

// The frame of the editor view: the map from above, its overlays, the panel.
// Draws nothing while the window has no area.
void editor_draw();
// The panel strip alone: lays its items out for the window and draws them;
// with ui_set_layout_only only the items' rectangles are set (no GL).
void editor_draw_panel();
// An input event: 1 when the editor used it, 0 when the game's own handling
// should go on with it. Tab (9) always gives 0.
int editor_input(int code, int pressed);
// Once per tick while the editor view is shown: hover, panning, a held
// slider, the current tool's tick.
void editor_update();
// Acts on the hovered widget with a key or button code (kUiDragCode for a
// held slider following the mouse).
void editor_widget_action(int code);

// World (x, z) under a window point; 0 when the window has no area (then
// out is untouched).
int editor_screen_to_map(const float point[2], float out[2]);
// The mouse's map position: 0 when the window has no area (the mouse is
// then off the map and no tool acts).
int editor_mouse_map(float out[2]);
// The mouse position as two floats (window pixels).
void editor_mouse_position(float out[2]);
// World feet per window pixel, u = E / (2^Zoom H); 0 without area.
float editor_units_per_pixel();
// The pick radius r = max(1, E / 2^Zoom x 0.01) / 2 feet.
float editor_pick_radius();
// The handle length of statues and decals, 8 r.
float editor_handle_length();
// The ground height at (x, z): the terrain's own triangle interpolation.
float editor_terrain_height(float x, float z);

// The line shown at the bottom of the panel (a static text or the status
// buffer).
void editor_set_status(const char *text);
// The editor's own 15-bit random numbers 0..32767 (as rand() on the original
// platform), from its Mt19937; editor_init seeds it, tests may reseed it.
int editor_rand();
void editor_seed_random(uint32_t seed);

// Changes the current tool; commits first when it is another tool.
void editor_select_tool(int mode);
// The texture name the panel shows for the selected billboard, "[none]".
const char *editor_billboard_texture_label();

// ---- Drawing routines (editor_draw.cpp) ----------------------------------------------
// In the map view's x/z plane; colour and GL state are the caller's.

// A flat ring of 64 segments between radius c - w/2 and c + w/2 around (x, z).
void editor_draw_ring(float x, float z, float c, float w);
// A circle line of 64 segments of radius r around (x, z).
void editor_draw_circle(float x, float z, float r);
// An object sign at (x, z) turned by angle (statues and decals): two rings,
// a bar to the rotation handle and an arrow head; selected in other colours.
void editor_draw_object_sign(float x, float z, float angle, int selected);
// A unit quad (0..1 in x and y) with the texture.
void editor_draw_textured_quad(uint32_t texture);
// A 2-D view: identity, then translation (x, y) and scale (sx, sy).
void editor_set_view(float x, float y, float sx, float sy);

// ---- Commit, undo, files (undo.cpp) ---------------------------------------------------

// Status "OK"; when the reference is dirty: clean it, reference := heights,
// one undo level pushed.
void editor_commit();
// Copies the terrain's heights and shading into the next undo slot.
void editor_push_undo();
// Backspace: commit, then one level back ("Undo!"), or "No more undo
// levels!" when fewer than two levels are held.
void editor_undo();
// Save: billboards, timing gates, terrain, statues, "edinfo", in this order,
// each whatever the others returned; "Saved!", or "Save failed!" when any
// writer failed. 1 when every writer succeeded.
int editor_save();
// Writes a file of the track folder through write, atomically: the old file
// stays unless every write succeeded. 1, or 0 when it could not be created,
// written or renamed into place.
int editor_write_track_file(const char *name, const std::function<bool(VFile *)> &write);
// Writes the gradients to "edinfo" in the track folder (atomically). 1, or
// 0 after "Can't open 'edinfo'\n".
int editor_save_edinfo();
// Reads "edinfo" of the track folder into the gradients (part of init); a
// missing file does nothing.
void editor_read_edinfo();
// Parses one "edinfo" text into the gradients (what editor_read_edinfo reads).
void editor_parse_edinfo(const char *text, size_t length);
// Writes "track.pov" (atomically): "Pov!", or "Pov failed!". 1 on success.
int editor_export_pov();
// The scene-language identifier of a file name: "@" dropped, from the last
// "/" (as "_") to before the last ".", "_" before a leading digit, other
// characters than letters and digits as "_"; "_" before a result that is a
// keyword of the scene language or one of the file's own names.
std::string editor_pov_identifier(const char *name);

// ---- Terrain brushes and gradients (brush.cpp, gradient.cpp) ------------------------

// The selected gradient's profile height at distance t.
float gradient_profile_height(float t);
// Profile height at a ground point along (linear) or around (radial) the
// selected gradient; 0 without a selected gradient or points.
float gradient_linear_value(float x, float z);
float gradient_radial_value(float x, float z);
// The profile's slope at point i; the height in segment i at fraction f.
float gradient_slope(int i);
float gradient_segment_height(int i, float f);
// The selected gradient's profile becomes (0, 0) and (L, 0), both Line; no
// profile point stays selected.
void gradient_reset_profile();
// Segment i as a line of vertices (t, 0, -height) every 0.25 of t into out
// (3 floats each, at most max_vertices): the number written.
int gradient_profile_vertices(int i, float *out, int max_vertices);
// The reference surface triangulated at a coarser level (level n is the
// terrain's own triangulation).
float editor_reference_height_at(int level, float x, float z);
float editor_snap_height(int level, int ix, int iz);

// One pass of Raise, Lower, Smooth, Smudge or a gradient paint (current
// tool) at the mouse; Snap's pass.
void editor_brush_pass();
void editor_snap_pass();

// Gradient Placement: press, tick while held, release after a drag.
void editor_gradient_placement_press();
void editor_gradient_placement_drag();
void editor_gradient_placement_release();
// Gradient Edit: press on the profile graph, tick while held.
void editor_gradient_edit_press();
void editor_gradient_edit_drag();
// Panel actions: New Gradient, Set From Terrain; after the Segment Type
// choice stepped, the selected point's segment takes its type.
void editor_new_gradient();
void editor_gradient_set_from_terrain();
void editor_gradient_segment_type_changed();
// The selected gradient's length |p1 - p0| (0 without one).
float editor_gradient_length();
// The slope the panel shows for the selected profile point.
float editor_gradient_selected_slope();

// Overlays: the Snap block under the mouse; every gradient; the selected
// gradient's profile graph (Gradient Edit).
void editor_draw_snap_outline();
void editor_draw_gradients();
void editor_draw_profile_graph();

// ---- Tile brush (tile.cpp) --------------------------------------------------------------

// The Tile item's maximum: the leading plain kinds less one, at least 0.
int editor_tile_maximum(const Terrain *terrain);
// One pass of the tile brush at the mouse.
void editor_tile_pass();
// Re-chooses tile (x, z) so that the corners named by mask have material c
// (the earth-mover's too).
void editor_tile_fix(Terrain *terrain, int x, int z, int c, int mask);

// ---- Objects: gates, billboards, statues, decals (objects.cpp) --------------------------

void editor_gate_press();
void editor_gate_drag();
void editor_billboard_press();
void editor_billboard_spray();
// After the Height item changed: the selected billboard's y offset and y.
void editor_billboard_height_changed();
// Delete or 'x' in Billboards.
void editor_billboard_delete();
void editor_statue_press();
void editor_statue_drag();
// 'd' in Statues: a copy of the selected statue at the mouse.
void editor_statue_copy();
// Delete or 'x' in Statues.
void editor_statue_delete();
void editor_decal_press();
void editor_decal_drag();
// mode 0 at the mouse, 1 one step towards the mouse.
void editor_decal_add(int mode);
// Decals closer than radius (0 meaning r) to the mouse.
void editor_decal_delete(float radius);

// Overlays of the object tools.
void editor_draw_gates();
void editor_draw_billboards();
void editor_draw_statue_signs();
void editor_draw_decal_signs();
