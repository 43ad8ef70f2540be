#pragma once

struct TextChange;
class EditorBox;

// Screen readers read the editor box through a QAccessibleTextInterface, as
// they read Qt's own text widgets.
void installEditorBoxAccessibility();
void notifyTextChange(EditorBox *view, const TextChange &change);
void notifyCaretMove(EditorBox *view);
