#pragma once

#include <QtGlobal>

class QString;
struct TextChange;
class EditorBox;

// Screen readers read the editor box through a QAccessibleTextInterface, as
// they read Qt's own text widgets.
void installEditorBoxAccessibility();
void notifyTextChange(EditorBox *view, const TextChange &change, const QString &removedText);
void notifyCaretMove(EditorBox *view);
void notifySelectionChange(EditorBox *view, qsizetype start, qsizetype end);
