#pragma once

#include "dialogs/formdialog.h"

struct Form1Fields;
class EditorBox;
class MessageBoxes;
class QLineEdit;

// The modeless table dialog: reads a row and a column count and inserts an
// empty HTML table at the editor's caret as it stands when OK is pressed.
// It unloads itself after every OK and Cancel.
class Form4 : public FormDialog
{
    Q_OBJECT

public:
    Form4(Form1Fields &fields, EditorBox &editor, MessageBoxes &messages,
          QWidget *parent = nullptr);

private:
    void Command1_Click(int index);
    void Command2_Click();

    Form1Fields &m_fields;
    EditorBox &m_editor;
    MessageBoxes &m_messages;
    QLineEdit *Text1[2] = {};
};
