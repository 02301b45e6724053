// The Points Series list (screen 4) and a series' standings (screen 5), and
// the start of a series event from them.
#pragma once

#include "game/menu_item.h"

void menu_draw_series_list();
void menu_draw_series_standings();
void menu_keys_series_list(int code);
void menu_keys_series_standings(int code);
MenuPage menu_series_list_page();
MenuPage menu_series_standings_page();

// Starts the next event of the selected series: 1 when a race with bikes
// started, 0 when the series is complete, none is selected or the race has
// no bikes.
int series_start_event();

// The list's page and the selected series (-1 none).
int menu_series_page();
int menu_series_selected();
void menu_series_select(int series);

// Page 0, nothing selected. For tests.
void menu_series_reset();
