#pragma once

#include "platform/form1fields.h"

#include <QString>

// What the table dialog's OK makes of its two fields.
struct TableOrder {
    enum Outcome {
        EmptyField,    // a field holds no characters at all
        InvalidNumber, // a field is not a number, or a count is out of range
        Insert,        // rows and columns are valid
    };
    Outcome outcome = EmptyField;
    int rows = 0;
    int columns = 0;
};

// Checks the fields in the dialog's order and records them in `fields` as far
// as the checks get: GYOU takes the rows text once both fields are non-empty,
// RETSU the rounded columns once they are a number within 16 bits.
// Rows may be 0 to 30 before rounding; columns 0 to 32767 after it.
TableOrder readTableOrder(const QString &rowsText, const QString &columnsText, Form1Fields &fields);
