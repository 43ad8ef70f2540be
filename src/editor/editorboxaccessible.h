#pragma once

#include <QtGlobal>

class QString;
struct TextChange;
class EditorBox;

// Screen readers read the editor box through a QAccessibleTextInterface, as
// they read Qt's own text widgets.
void installEditorBoxAccessibility();
// They run once the document has changed, so nothing they do may fail: where
// there is no room to tell a change whole, a reader hears less of it.
void notifyTextChange(EditorBox *view, const TextChange &change,
                      const QString &removedText) noexcept;
void notifyCaretMove(EditorBox *view) noexcept;
void notifySelectionChange(EditorBox *view, qsizetype start, qsizetype end) noexcept;
