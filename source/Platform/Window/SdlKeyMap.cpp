/*
 * Translates SDL scancodes into Windows virtual-key codes through a table indexed by scancode. The
 * table is filled once, from runs of letters, digits, function keys and keypad digits plus a list
 * of single pairs, and is only read after that. A separate step folds the left and right codes of
 * Shift, Ctrl and Alt into one code per pair, so callers can work with the exact side or with the
 * key in general.
 */
#include "Platform/Window/WindowSystem.h"

#include <SDL.h>

#include <array>

namespace platform {

namespace {

// Several scancodes may share one virtual key (Return and keypad Enter both give 0x0D), so the
// mapping cannot be turned round into a single scancode.
struct KeyPair {
    SDL_Scancode scancode;
    uint8_t virtualKey;
};

// Scancodes whose virtual key is not a run of letters, digits or function keys.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_ESCAPE, 0x1B},      {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},          {SDL_SCANCODE_SPACE, 0x20},       {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC},    {SDL_SCANCODE_NONUSHASH, 0xDC},   {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_GRAVE, 0xC0},       {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE},       {SDL_SCANCODE_SLASH, 0xBF},       {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},  {SDL_SCANCODE_SCROLLLOCK, 0x91},  {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D},       {SDL_SCANCODE_HOME, 0x24},        {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_END, 0x23},         {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27},        {SDL_SCANCODE_LEFT, 0x25},        {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26},           {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},  {SDL_SCANCODE_KP_MINUS, 0x6D},    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D},     {SDL_SCANCODE_KP_0, 0x60},        {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_APPLICATION, 0x5D}, {SDL_SCANCODE_CLEAR, 0x0C},
    {SDL_SCANCODE_KP_CLEAR, 0x0C},     {SDL_SCANCODE_LCTRL, 0xA2},       {SDL_SCANCODE_LSHIFT, 0xA0},
    {SDL_SCANCODE_LALT, 0xA4},         {SDL_SCANCODE_LGUI, 0x5B},        {SDL_SCANCODE_RCTRL, 0xA3},
    {SDL_SCANCODE_RSHIFT, 0xA1},       {SDL_SCANCODE_RALT, 0xA5},        {SDL_SCANCODE_RGUI, 0x5C},
};

std::array<uint8_t, SDL_NUM_SCANCODES> buildTable()
{
    // Zero-filled, so a scancode that no step below writes reads as 0, meaning "no virtual key".
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (int i = 0; i < 26; ++i)
        table[SDL_SCANCODE_A + i] = static_cast<uint8_t>('A' + i);
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_1 + i] = static_cast<uint8_t>('1' + i);
    // SDL numbers the 0 key after 9, while '0' comes before '1' as a character, so it cannot join
    // the run above.
    table[SDL_SCANCODE_0] = '0';
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(0x70 + i);
    // SDL's F13 does not follow F12 directly, hence a second loop, though the virtual keys run on
    // from 0x7B to 0x7C.
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F13 + i] = static_cast<uint8_t>(0x7C + i);
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_KP_1 + i] = static_cast<uint8_t>(0x61 + i);
    for (const KeyPair& k : kKeys)
        table[k.scancode] = k.virtualKey;
    return table;
}

const std::array<uint8_t, SDL_NUM_SCANCODES>& table()
{
    static const std::array<uint8_t, SDL_NUM_SCANCODES> t = buildTable();
    return t;
}

} // namespace

int virtualKeyOfScancode(int scancode)
{
    // The check keeps the table index in range; an out-of-range scancode answers like an unmapped
    // one.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return table()[static_cast<size_t>(scancode)];
}

// Right Shift, 0xA1, becomes 0x10; a key without sides comes back unchanged.
int genericVirtualKey(int virtualKey)
{
    switch (virtualKey) {
    case 0xA0:
    case 0xA1:
        return 0x10;
    case 0xA2:
    case 0xA3:
        return 0x11;
    case 0xA4:
    case 0xA5:
        return 0x12;
    default:
        return virtualKey;
    }
}

} // namespace platform
