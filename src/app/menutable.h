#pragma once

#include "app/commands.h"

#include <span>

// One entry of the menu bar, in menu order. A menu title has no command;
// a separator has no caption. The entries between a Submenu and its
// SubmenuEnd are that submenu's; its Choice items are radio items, one of
// them checked. A check item is an item that is checked at first and turns
// on and off.
struct MenuEntry {
    enum Kind { Menu, Item, Check, Separator, Submenu, Choice, SubmenuEnd };
    Kind kind;
    const char *name;
    const char16_t *caption = nullptr;
    const char *shortcut = nullptr; // portable text of a QKeySequence
    Command command = Command::None;
};

std::span<const MenuEntry> mainWindowMenus();
