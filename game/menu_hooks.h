// What the console calls in parts of the game that are built later: the
// render statistics of the world drawing. A placeholder named after the
// function that replaces it.
#pragma once

// Render statistics: the counters and maxima back to 0.
void render_stats_reset_placeholder();
