#pragma once

class QDialog;
class QKeyEvent;

// Windows dialog keys: Enter presses the focused push button (nothing when
// none has the focus), Esc does nothing. Returns true when the key was
// handled; call it first from a dialog's keyPressEvent.
bool handleWindowsDialogKey(QDialog *dialog, QKeyEvent *event);
