#pragma once

struct TextChange;
class TextView;

// Screen readers read the text view through a QAccessibleTextInterface, as
// they read Qt's own text widgets.
void installTextViewAccessibility();
void notifyTextChange(TextView *view, const TextChange &change);
void notifyCaretMove(TextView *view);
