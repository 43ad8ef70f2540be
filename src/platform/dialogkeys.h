#pragma once

class QKeyEvent;

// Return or keypad Enter with no other modifier: the key with which a focused
// push button presses itself (formparts::pushButton).
bool isEnterKey(const QKeyEvent *event);

// Windows dialog keys: Enter that reaches the dialog, past every push button,
// does nothing, and neither does Esc. Returns true when the key was handled;
// call it first from a dialog's keyPressEvent.
bool handleWindowsDialogKey(QKeyEvent *event);
