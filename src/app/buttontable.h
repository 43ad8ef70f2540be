#pragma once

#include "app/commands.h"

#include <QString>
#include <span>

// One button of the main window: name, caption, place in twips, and what it does.
struct ButtonEntry {
    const char *name;
    const char16_t *caption;
    int left, top, width, height;
    Command command;
    const char16_t *snippet = nullptr; // only for Command::Snippet
};

// In the order of their names, which is also the tab order.
std::span<const ButtonEntry> mainWindowButtons();
