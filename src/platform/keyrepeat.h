#pragma once

class QCoreApplication;

// Qt for Windows takes a key-down of a key it saw go down and not up as the
// key's auto-repeat, and types the first press's character again, whatever
// character Windows gives the new press. Keys whose key-up never comes (Wine
// loses it for the spare key code a typing tool maps each character to) or
// whose character changed while held (Caps Lock turned on meanwhile) then
// type the wrong text. From `application` on, such a press types the
// character Windows gave it, as a typed character; true repeats are Qt's.
void installKeyRepeatText(QCoreApplication &application);
