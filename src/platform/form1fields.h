#pragma once

#include <QString>
#include <QtGlobal>

// Booleans as the forms runtime stores them.
inline constexpr qint16 True = -1;
inline constexpr qint16 False = 0;

// The main window's public fields, shared with the dialogs. Never saved.
struct Form1Fields {
    QString GYOU;     // rows of the last table, as the user typed them
    qint16 RETSU = 0; // columns of the last table
    qint16 OP = True; // shift-free bracket mode: on while equal to True
    qint16 ENTOP = 0; // automatic <br> on Enter: on only while equal to -1
};
