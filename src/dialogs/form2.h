#pragma once

#include "dialogs/formdialog.h"

struct Form1Fields;
class QRadioButton;

// The settings dialog for the typing filter. OK and Cancel only hide it, so
// it keeps the user's selection between openings; closing it from the title
// bar unloads it.
class Form2 : public FormDialog
{
    Q_OBJECT

public:
    // Creating the dialog is its load step: it selects the buttons that match
    // the settings in force.
    explicit Form2(Form1Fields &fields, QWidget *parent = nullptr);

private:
    void Form_Load();
    void Command1_Click();
    void Command2_Click();

    Form1Fields &m_fields;
    // Shift frame: element 1 is the special mode. Enter frame: element 0 is.
    QRadioButton *Option1[2] = {};
    QRadioButton *Option2[2] = {};
};
