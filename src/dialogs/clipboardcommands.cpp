/*
 * Moves text between the editor's selection and the clipboard; errors pass through to the caller.
 */
#include "dialogs/clipboardcommands.h"

#include "platform/clipboard.h"
#include "editor/editorbox.h"

void copySelection(EditorBox &editor, Clipboard &clipboard)
{
    clipboard.replace(editor.selText());
}

void cutSelection(EditorBox &editor, Clipboard &clipboard)
{
    // Copy first: if it throws, the removal is never reached.
    copySelection(editor, clipboard);
    editor.setSelText(QString());
}

void pasteClipboard(EditorBox &editor, Clipboard &clipboard)
{
    editor.setSelText(clipboard.text());
}
