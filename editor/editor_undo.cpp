// Commit and undo of the height grid, Save, and the editor's own "edinfo"
// file with the gradients.
#include "editor/editor.h"

#include "core/console.h"
#include "core/fs.h"
#include "core/text_scan.h"
#include "core/vfile.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr int kEdinfoLineLength = 999;

// Both factors are widened before the multiplication, so the product is not limited to the range
// of int.
size_t grid_cells(const Terrain *t) { return size_t(t->P) * size_t(t->P); }

std::string track_file_name(const char *name) {
    return "@" + track_state().track_folder + "/" + name;
}

// The word at text when it is followed by white space or the line's end:
// the text after the word and the white space behind it, else null.
const char *after_word(const char *text, const char *word) {
    // The whole word has to match: "add_point 1 0 5" gives "1 0 5", but "add_points 1" gives null.
    const size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0) return nullptr;
    const char *p = text + n;
    if (*p && !std::isspace(static_cast<unsigned char>(*p))) return nullptr;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Up to count "%f" values from text; the number read.
int scan_floats(const char *text, float *out, int count) {
    int read = 0;
    while (read < count && text_scan_float(text, &out[read], &text)) ++read;
    return read;
}

// Lines depend on their order: add_gradient appends a gradient and selects it, and the add_point
// lines after it go to the selected gradient. A line with an unknown word or too few numbers is
// ignored.
void edinfo_line(const char *line) {
    EditorState &e = editor_state();
    while (*line && std::isspace(static_cast<unsigned char>(*line))) ++line;
    if (const char *args = after_word(line, "add_gradient")) {
        float v[4];
        if (scan_floats(args, v, 4) < 4) return;
        Gradient g{};
        g.p0[0] = v[0];
        g.p0[1] = v[1];
        g.p1[0] = v[2];
        g.p1[1] = v[3];
        if (!grow_append(e.gradients, g)) return;
        e.selected_gradient = e.gradients.count - 1;
        e.selected_point = -1;
        return;
    }
    if (const char *args = after_word(line, "add_point")) {
        int type;
        const char *rest;
        if (!text_scan_int(args, &type, &rest)) return;
        float v[2];
        if (scan_floats(rest, v, 2) < 2) return;
        Gradient *g = grow_get(e.gradients, e.selected_gradient);
        if (!g) return;
        // Profile points ascend in t; one out of order would break the profile.
        if (g->points.count > 0 && !(v[0] > g->points.data[g->points.count - 1].t)) return;
        const uint8_t kind = type == 1 ? kSegmentCurve : kSegmentLine;
        if (!grow_append(g->points, GradientPoint{v[0], v[1]})) return;
        // Points and segment types run in parallel, so a point whose type cannot be stored is
        // taken out again.
        if (!grow_append(g->types, kind)) grow_remove(g->points, g->points.count - 1);
    }
}

} // namespace

// The slots form a ring: undo_write is the next one to fill and the newest state lies just before
// it. Once kUndoSlots states are held, each push overwrites the oldest.
void editor_push_undo() {
    EditorState &e = editor_state();
    const Terrain *t = e.terrain;
    if (!t) return;
    EditorUndoSlot &slot = e.undo[e.undo_write];
    std::memcpy(slot.heights, t->heights, grid_cells(t) * sizeof(float));
    std::memcpy(slot.shading, t->shading, grid_cells(t) * 3);
    e.undo_write = (e.undo_write + 1) % kUndoSlots;
    e.undo_levels = std::min(e.undo_levels + 1, kUndoSlots);
}

// Does nothing to the grid's copies unless reference_dirty is set. After a commit both the
// reference and the newest undo slot hold the current heights.
void editor_commit() {
    EditorState &e = editor_state();
    if (!e.terrain) return;
    editor_set_status("OK");
    if (!e.reference_dirty) return;
    e.reference_dirty = 0;
    std::memcpy(e.reference, e.terrain->heights, grid_cells(e.terrain) * sizeof(float));
    editor_push_undo();
}

// Commits first, so that unfinished changes become the step that is undone. The newest slot then
// equals the current grid, which is why two levels are needed. With states A, B and C in slots 0
// to 2, undo_write steps back to 2 and slot 1, B, is restored; the next commit overwrites C.
void editor_undo() {
    EditorState &e = editor_state();
    Terrain *t = e.terrain;
    if (!t) return;
    editor_commit();
    if (e.undo_levels < 2) {
        editor_set_status("No more undo levels!");
        return;
    }
    --e.undo_levels;
    e.undo_write = (e.undo_write + kUndoSlots - 1) % kUndoSlots;
    const EditorUndoSlot &slot = e.undo[(e.undo_write + kUndoSlots - 1) % kUndoSlots];
    const size_t cells = grid_cells(t);
    std::memcpy(e.reference, slot.heights, cells * sizeof(float));
    std::memcpy(t->heights, slot.heights, cells * sizeof(float));
    std::memcpy(t->shading, slot.shading, cells * 3);
    e.reference_dirty = 0;
    ++t->change_count;
    // The heights may have changed anywhere, so the whole grid is flagged.
    terrain_shading_flag_dirty(t, 0, 0, t->P, t->P);
    editor_set_status("Undo!");
}

int editor_save() {
    EditorState &e = editor_state();
    int ok = 1;
    // With &= the later saves still run after one has failed.
    ok &= billboard_save_all() == 1;
    ok &= gates_save() == 1;
    if (e.terrain) {
        const std::string folder = "@" + track_state().track_folder;
        ok &= terrain_save(e.terrain, folder.c_str()) == 1;
    }
    ok &= statue_save_all() == 1;
    ok &= editor_save_edinfo() == 1;
    editor_set_status(ok ? "Saved!" : "Save failed!");
    return ok;
}

// A write function that returns false makes the file be aborted and not committed, so it has to
// report its own write errors.
int editor_write_track_file(const char *name, const std::function<bool(VFile *)> &write) {
    FsSafeWrite w;
    if (!fs_safe_write_open(&w, track_file_name(name).c_str())) return 0;
    if (!write(w.file)) {
        fs_safe_write_abort(&w);
        return 0;
    }
    return fs_safe_write_commit(&w);
}

int editor_save_edinfo() {
    const EditorState &e = editor_state();
    const int ok = editor_write_track_file("edinfo", [&](VFile *f) {
        bool written = true;
        for (int i = 0; i < e.gradients.count; ++i) {
            const Gradient &g = e.gradients.data[i];
            written = written && vfile_printf(f, "add_gradient %f %f %f %f\n", g.p0[0], g.p0[1],
                                              g.p1[0], g.p1[1]) >= 0;
            for (int k = 0; k < g.points.count; ++k) {
                const int type = k < g.types.count ? int(g.types.data[k]) : int(kSegmentLine);
                written = written && vfile_printf(f, "add_point %d %f %f\n", type,
                                                  g.points.data[k].t, g.points.data[k].h) >= 0;
            }
        }
        return written;
    });
    if (!ok) console_print("Can't open 'edinfo'\n");
    return ok;
}

// Adds to the gradients already held and does not clear them. Zero bytes become spaces, because
// edinfo_line would take one for the line's end. A last line without a newline is read too.
void editor_parse_edinfo(const char *text, size_t length) {
    std::string line;
    size_t i = 0;
    while (i < length) {
        line.clear();
        // A line longer than the reader takes is cut there; its rest is dropped.
        while (i < length && text[i] != '\n') {
            if (line.size() < kEdinfoLineLength) line.push_back(text[i] ? text[i] : ' ');
            ++i;
        }
        ++i;
        edinfo_line(line.c_str());
    }
    editor_set_status("OK");
}

void editor_read_edinfo() {
    VFile *f = vfile_open(track_file_name("edinfo").c_str(), "rb");
    // A track without this file is no error: gradients and status stay as they are.
    if (!f) return;
    std::string text;
    char buffer[4096];
    for (int n; (n = vfile_read(f, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    vfile_close(f);
    editor_parse_edinfo(text.data(), text.size());
}
