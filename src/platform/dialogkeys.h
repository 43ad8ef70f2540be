#pragma once

class QKeyEvent;

// Windows dialog keys: a focused push button takes Enter itself, so Enter that
// reaches the dialog does nothing, and neither does Esc. Returns true when the
// key was handled; call it first from a dialog's keyPressEvent.
bool handleWindowsDialogKey(QKeyEvent *event);
