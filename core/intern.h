// String interning: one stored copy of each text for the whole run.
#pragma once

// The one stored copy of the text; equal texts (case-sensitive) give the
// same pointer. Never freed. Out of memory takes the fatal exit.
const char *intern_string(const char *text);
