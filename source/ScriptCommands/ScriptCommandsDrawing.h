#pragma once

// Erasable pictures, rendering into an element's picture and element
// lookups: "draw_init", "draw_restore", "draw_eraser" (element, x, y,
// radius, strength 0..1, hardness), "draw_total_alpha", "render" (element,
// group or element, scene), "set_sprite_animation" and "elements_by_name"
// (out variable, name, prefix length: without one the name itself and the
// name followed by "_" and two digits). Main thread only.

void registerDrawingCommandHandlers();
