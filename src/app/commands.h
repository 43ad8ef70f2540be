#pragma once

// Everything a button or a menu item of the main window can do.
enum class Command {
    None,
    Snippet,
    BasicTags,
    New,
    Open,
    SaveHtmlFirst,
    SaveHtmFirst,
    Exit,
    Cut,
    Copy,
    Paste,
    SelectAll,
    ClipboardViewer,
    InsertTime,
    Settings,
    Colours,
    Version,
    InsertTable,
    ShowInBrowser,
    Find,
    FindNext,
    FindPrevious,
    Replace,
};
