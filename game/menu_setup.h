// The setup screens and the multiplayer screen: Bike Setup (7) with its two
// sub-screens Suspension and Gearing (8) and Advanced Stability Setup (9),
// Graphics/Sound Setup (11) and Multiplayer (12). Their items are the
// settings (game/config.h); bike settings also go at once into the bike the
// player is riding and watching.
#pragma once

#include "game/menu_item.h"

// The screen's items in selection order (null for any other screen).
MenuPage menu_setup_page(int screen);

// 1 while the selected item of the open setup screen is a text field (Name,
// Number, Server).
int menu_setup_selected_is_text();

void menu_draw_bike_setup();
void menu_draw_suspension();
void menu_draw_stability();
void menu_draw_graphics();
void menu_draw_multiplayer();
void menu_keys_bike_setup(int code);
void menu_keys_suspension(int code);
void menu_keys_stability(int code);
void menu_keys_graphics(int code);
void menu_keys_multiplayer(int code);

// The Server field's history browsing: -1 is the field's own text, else the
// history entry shown.
int menu_server_history_index();

// The viewed race slot's bike when the local player rides it, else null.
struct BikeState;
BikeState *menu_viewed_local_bike();

// Buttons and the history browsing back to the start. For tests.
void menu_setup_reset();
