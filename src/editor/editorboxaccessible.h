#pragma once

// Screen readers read the editor box through a QAccessibleTextInterface, as
// they read Qt's own text widgets; the program installs it once, before it
// shows a box.
void installEditorBoxAccessibility();
