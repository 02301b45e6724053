/*
 * Draws two linked screens and handles their keys: a paged list of series, and the standings of
 * the one picked there, from which its next event is raced or practised. The state they share is
 * g_m: opening an entry stores its index there, and the standings screen and series_start_event
 * look the series up again through selected(). Labels, page and hidden items are worked out afresh
 * by fill_entries before the list is drawn or a key is read, so they follow the current length of
 * series_list(). Items are known by number, and the drawing, the keys and the page arrays must
 * agree on those numbers.
 */
#include "game/menu_series.h"

#include "core/font.h"
#include "game/config.h"
#include "game/main_run.h"
#include "game/menu.h"
#include "game/menu_layout.h"
#include "game/menu_state.h"
#include "game/series.h"
#include "game/ui_view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace menu_layout;

// The list (Prev Page, 20 entries, Next Page) sits in a menu space of 36
// units per height below the title rows, as the other list screens.
constexpr float kListUnits = 36;
// In list units: -4.5 * 32 / 36 puts the Prev Page row at -4 in screen units, clear of the Back
// button at -1.375.
constexpr float kListFirstRow = -4.5f;

// The origin is rescaled with the units, -1.125 * 36 / 32 = -1.265625, so the list starts from the
// same height on the screen as begin_screen's view.
Layout begin_list_view() {
    return begin_view(kListUnits, 0, kScreenOriginY * kListUnits / kScreenUnits);
}

// The standings table is drawn at 2/3 size: 48 units per height.
constexpr float kTableUnits = kScreenUnits * 1.5f;
constexpr float kTableX = 2.333334f;    // screen units right of the buttons' edge
constexpr float kBarWidth = 38;         // screen units
constexpr float kTableWidth = 57;       // table units (the bar's width)
// Tied to the column widths in draw_table_page: 6 units for number and total plus 8 * 6 for the
// rounds is 54 of the table's 57 units. A ninth round would need 60 and run past the bar.
constexpr int kRoundsPerPage = 8;
constexpr UiColour kBarColour = {0, 0, 0, 0.5f};
constexpr UiColour kBandColour = {1, 1, 1, 0.25f};

// The page arrays point into this same object, so a filled one must not be copied elsewhere; the
// copy's arrays would still lead to the source.
struct SeriesScreens {
    bool ready = false;
    MenuButton list_back, prev, entries[kMenuListEntries], next;
    int page = 0;
    int selected_series = -1;
    MenuButton standings_back, enter, practice, reset;
    // Room for the entries, Back, Prev, Next and the closing null.
    MenuRect *page_list[kMenuListEntries + 4];
    MenuRect *page_standings[5];
};
SeriesScreens g_m;

void ensure_ready() {
    if (g_m.ready) return;
    g_m.ready = true;
    g_m.list_back = button("Back to Main Menu");
    g_m.prev = button("Prev Page");
    g_m.next = button("Next Page");
    // A null label marks an entry as empty; drawing, skip_hidden and fill_entries all go by it.
    for (MenuButton &e : g_m.entries) e = button(nullptr);
    g_m.standings_back = button("Back to Points Series List");
    g_m.enter = button("Enter Next Event");
    g_m.practice = button("Practice Next Event");
    g_m.reset = button("Reset Points");
    int i = 0;
    g_m.page_list[i++] = &g_m.list_back.rect;
    g_m.page_list[i++] = &g_m.prev.rect;
    for (MenuButton &e : g_m.entries) g_m.page_list[i++] = &e.rect;
    g_m.page_list[i++] = &g_m.next.rect;
    g_m.page_list[i] = nullptr;
    g_m.page_standings[0] = &g_m.standings_back.rect;
    g_m.page_standings[1] = &g_m.enter.rect;
    g_m.page_standings[2] = &g_m.practice.rect;
    g_m.page_standings[3] = &g_m.reset.rect;
    g_m.page_standings[4] = nullptr;
}

int series_count() { return int(series_list().size()); }
// Pages count from 0: with 20 entries to a page, 20 series give 19 / 20 = 0 and 21 give 1. An
// empty list has page 0 as its last, so neither page button shows.
int last_page() { return std::max(series_count() - 1, 0) / kMenuListEntries; }
bool prev_shown() { return g_m.page != 0; }
bool next_shown() { return g_m.page != last_page(); }

// Sets the labels of the current page. The drawing passes over hidden items, so their rects are
// cleared here and do not keep the place of an earlier page.
void fill_entries() {
    g_m.page = std::clamp(g_m.page, 0, last_page());
    for (int i = 0; i < kMenuListEntries; ++i) {
        const int j = g_m.page * kMenuListEntries + i;
        g_m.entries[i].label = j < series_count() ? series_list()[size_t(j)].title : nullptr;
        if (!g_m.entries[i].label) ui_rect_clear(g_m.entries[i].rect);
    }
    if (!prev_shown()) ui_rect_clear(g_m.prev.rect);
    if (!next_shown()) ui_rect_clear(g_m.next.rect);
}

// The stored index is checked against the list at each call, so -1 or an index past the end gives
// null and callers must test for it.
Series *selected() {
    const int s = g_m.selected_series;
    return s >= 0 && s < series_count() ? &series_list()[size_t(s)] : nullptr;
}


// Selects item s of the list screen, passing over the hidden page buttons
// and empty entries in the direction step; ends at Back at the latest.
void skip_hidden(int s, int step) {
    constexpr int kNext = kMenuListEntries + 2;
    // Bounds the walk. With an empty list, a step down from Back runs through the entries to Next,
    // turns and comes back to 0, which fits in these 46 passes.
    for (int guard = 0; guard < 2 * kNext + 2; ++guard) {
        if (s == 1 && !prev_shown()) {
            s = step > 0 ? 2 : 0;
        } else if (s == kNext && !next_shown()) {
            // The walk turns round here, or it would swing between the last entry and Next. With
            // 25 series, a step down from the last one on page 1 (item 6) goes through 7..22 and
            // back up to 6.
            s = kNext - 1;
            step = -1;
        } else if (s >= 2 && s < kNext && !g_m.entries[s - 2].label) {
            s += step;
        } else {
            break;
        }
    }
    menu_state().selected = std::clamp(s, 0, kNext);
}

// Moves to the row and back again, so the GL origin stays where the pen believes it is.
void cell_text(float x0, float x1, float y, const char *text, float r, float g, float b) {
    if (ui_layout_only()) return;
    glTranslatef(0, y, 0);
    text_draw_centred_shadow(r, g, b, 1, x0, x1, text);
    glTranslatef(0, -y, 0);
}

// One page of the table from row y (table units, the header's lower edge)
// holding rounds first..first+7; returns the lower edge of its last row.
float draw_table_page(const Series &s, const std::vector<SeriesRound> &rounds, int first, float y) {
    // Inclusive index of the page's last round: 11 rounds with first at 8 give min(16, 11) - 1 =
    // 10.
    const int last = std::min(first + kRoundsPerPage, int(rounds.size())) - 1;
    ui_fill_rect_colour(kBarColour, 0, y, kTableWidth, y + 1);
    cell_text(0, 3, y, "No.", 1, 1, 1);
    cell_text(3, 6, y, "Total", 1, 1, 1);
    char text[64];
    for (int r = first; r <= last; ++r) {
        std::snprintf(text, sizeof text, "Rd %d", r + 1);
        const float x = 6 + 6 * float(r - first);
        cell_text(x, x + 6, y, text, 1, 1, 1);
    }
    const std::vector<StandingsRow> rows = series_standings_rows(s, rounds, last);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Stepping down before drawing keeps the header's row free and leaves y at the lower edge
        // of the last row drawn.
        y -= kRowStep;
        const StandingsRow &row = rows[i];
        if (i % 2 == 1) ui_fill_rect_colour(kBandColour, 0, y, kTableWidth, y + 1);
        // The player's index is one past the opponents', so it must not be used to read
        // s.opponents.
        const bool player = row.entrant == s.opponent_count;
        if (player) {
            cell_text(0, 3, y, config().number.text, 0.75f, 0.75f, 1);
        } else {
            std::snprintf(text, sizeof text, "%d", s.opponents[row.entrant]);
            cell_text(0, 3, y, text, 1, 1, 1);
        }
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(row.total));
        cell_text(3, 6, y, text, 1, 1, 1);
        for (int r = first; r <= last; ++r) {
            const std::string label = series_round_label(s, rounds[size_t(r)], row.entrant);
            const float x = 6 + 6 * float(r - first);
            cell_text(x, x + 6, y, label.c_str(), 1, 1, 1);
        }
    }
    return y;
}

} // namespace

MenuPage menu_series_list_page() {
    ensure_ready();
    return g_m.page_list;
}

MenuPage menu_series_standings_page() {
    ensure_ready();
    return g_m.page_standings;
}

int menu_series_page() { return g_m.page; }
int menu_series_selected() { return g_m.selected_series; }
void menu_series_select(int series) { g_m.selected_series = series; }

// Dropping ready along with the rest makes the next ensure_ready build labels and page arrays
// again; until then the arrays hold only nulls.
void menu_series_reset() { g_m = SeriesScreens{}; }

// ---- Points Series -------------------------------------------------------------------------

void menu_draw_series_list() {
    ensure_ready();
    fill_entries();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, "Points Series");
    l.row(0, 1);
    ui_draw_button(g_m.list_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    ui_end_view();
    Layout list = begin_list_view();
    // The full width in list units, about 47.25, so entries come out as wide as the other screens'
    // rows.
    const float width = kFullWidth * kListUnits / kScreenUnits;
    if (prev_shown()) {
        list.at(0, kListFirstRow);
        ui_draw_button(g_m.prev, is_selected(1), list.pen, list.scale, width, 0);
    }
    for (int i = 0; i < kMenuListEntries; ++i) {
        if (!g_m.entries[i].label) continue;
        // Rows are counted from the Prev Page row even when that button is hidden, so entries keep
        // their places from page to page.
        list.at(0, kListFirstRow - kRowStep * float(i + 1));
        ui_draw_button(g_m.entries[i], is_selected(2 + i), list.pen, list.scale, width, 0);
    }
    if (next_shown()) {
        list.at(0, kListFirstRow - kRowStep * float(kMenuListEntries + 1));
        ui_draw_button(g_m.next, is_selected(kMenuListEntries + 2), list.pen, list.scale, width, 0);
    }
    ui_end_view();
}

void menu_keys_series_list(int code) {
    ensure_ready();
    fill_entries();
    MenuState &m = menu_state();
    constexpr int kNext = kMenuListEntries + 2;
    if (int step = selection_step(code)) {
        skip_hidden(std::clamp(m.selected + step, 0, kNext), step);
        return;
    }
    const int s = m.selected;
    if (s == 0) {
        if (ui_item_activated(g_m.list_back.rect, code)) menu_open(kMenuMain);
    } else if (s == 1 || s == kNext) {
        const bool shown = s == 1 ? prev_shown() : next_shown();
        if (shown && ui_item_activated(s == 1 ? g_m.prev.rect : g_m.next.rect, code)) {
            g_m.page = std::clamp(g_m.page + (s == 1 ? -1 : 1), 0, last_page());
            // The new page's labels must be in place before skip_hidden looks for a shown item.
            fill_entries();
            // A page button the new page hides hands the selection on to
            // the entries.
            skip_hidden(s, s == 1 ? 1 : -1);
        }
    } else if (s >= 2 && s < kNext) {
        // Item 5 on page 1 is series 5 - 2 + 20 = 23.
        const int index = s - 2 + kMenuListEntries * g_m.page;
        if (index >= series_count()) return; // an entry beyond the list
        if (!ui_item_activated(g_m.entries[s - 2].rect, code)) return;
        g_m.selected_series = index;
        menu_open(kMenuStandings);
    }
}

// ---- Series standings ----------------------------------------------------------------------

void menu_draw_series_standings() {
    ensure_ready();
    Series *s = selected();
    menu_draw_backdrop();
    Layout l = begin_screen();
    draw_title(l, s ? s->title : "");
    l.row(0, 1);
    ui_draw_button(g_m.standings_back, is_selected(0), l.pen, l.scale, kButtonWidth, 0);
    l.row(0, 2);
    const UiColourPair &green = is_selected(1) ? kUiStartSelectedColours : kUiStartColours;
    ui_draw_label(g_m.enter, l.pen, l.scale, kButtonWidth, 0, green.text, green.box);
    l.row(0, 3);
    ui_draw_button(g_m.practice, is_selected(2), l.pen, l.scale, kButtonWidth, 0);
    l.row(0, 4);
    ui_draw_button(g_m.reset, is_selected(3), l.pen, l.scale, kButtonWidth, 0);
    // With no series the buttons are still drawn, so Back stays usable.
    if (!s) {
        ui_end_view();
        return;
    }
    // The bar 2 units below the buttons.
    const float bar_y = -kRowStep * 4 - 2;
    l.at(kTableX, bar_y);
    char text[1024];
    // The test also keeps the index into events in range; once all are completed there is no next
    // event to name.
    if (s->completed < s->event_count)
        std::snprintf(text, sizeof text, "Next Event: %.900s", s->events[size_t(s->completed)].name);
    else
        std::snprintf(text, sizeof text, "%.900s Final Standings", s->title);
    ui_fill_rect_colour(kBarColour, 0, 0, kBarWidth, 1);
    cell_text(0, kBarWidth, 0, text, 1, 1, 1);
    ui_end_view();

    // The table at 2/3 size, pages of 8 rounds one below the other.
    const float k = kTableUnits / kScreenUnits;
    // k is 1.5, and scaling the origin and kTableX by it lines the table up with the bar drawn in
    // screen units.
    Layout t = begin_view(kTableUnits, 0, kScreenOriginY * k);
    t.at(kTableX * k, 0);
    const std::vector<SeriesRound> rounds = series_rounds(*s);
    float y = (bar_y - kRowStep) * k;
    for (int first = 0; first < int(rounds.size()); first += kRoundsPerPage) {
        y = draw_table_page(*s, rounds, first, y);
        y -= 0.5f + kRowStep;
    }
    ui_end_view();
}

void menu_keys_series_standings(int code) {
    ensure_ready();
    MenuState &m = menu_state();
    if (int step = selection_step(code)) {
        m.selected = std::clamp(m.selected + step, 0, 3);
        return;
    }
    Series *s = selected();
    switch (m.selected) {
    case 0:
        if (ui_item_activated(g_m.standings_back.rect, code)) menu_open(kMenuSeriesList);
        break;
    case 1:
        if (!s || !ui_item_activated(g_m.enter.rect, code)) break;
        // An event of this series already in play is not started again, and the menu stays open.
        if (series_in_play() == g_m.selected_series) break;
        menu_open(kMenuNone);
        // Race start records any other series' event first, so the new one
        // is put in play only afterwards.
        if (series_start_event()) series_set_in_play(g_m.selected_series, s->completed);
        break;
    case 2:
        if (!s || !ui_item_activated(g_m.practice.rect, code)) break;
        menu_open(kMenuNone);
        // The same start as Enter Next Event, but the series is not put in play.
        series_start_event();
        break;
    case 3:
        if (!s || !ui_item_activated(g_m.reset.rect, code)) break;
        // The count is cleared first, so the ranks and the written standings are both made from
        // the reset series.
        s->completed = 0;
        series_compute_round_ranks(*s);
        series_write_standings(*s);
        break;
    default: break;
    }
}

int series_start_event() {
    Series *s = selected();
    return s ? series_start_event_of(*s) : 0;
}
