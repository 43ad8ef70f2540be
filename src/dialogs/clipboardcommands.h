#pragma once

class Clipboard;
class EditorBox;

// The Edit commands between the editor and the clipboard. They use the
// editor's selection whichever control has the focus, and leave the focus
// where it is.

// Empties the clipboard, puts the selection on it (an empty text when nothing
// is selected) and removes the selection from the editor. Where memory runs
// out, std::bad_alloc comes back with the editor's text unchanged: the
// clipboard as it was, or holding the selection when only its removal failed.
void cutSelection(EditorBox &editor, Clipboard &clipboard);

// Empties the clipboard and puts the selection on it; the editor is unchanged.
// Where memory runs out, std::bad_alloc comes back with the clipboard as it was.
void copySelection(EditorBox &editor, Clipboard &clipboard);

// Replaces the selection by the clipboard's text as it is, unfiltered; with no
// text on the clipboard the selection is deleted.
void pasteClipboard(EditorBox &editor, Clipboard &clipboard);
