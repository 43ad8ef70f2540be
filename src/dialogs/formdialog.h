#pragma once

#include <QDialog>

// A dialog window as the forms runtime has it: Windows dialog keys, and
// unloading (hidden, then deleted) both by the program and from the title bar.
class FormDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

    // Hides the dialog and deletes it later; `unloaded` tells the owner.
    void unload();

signals:
    void unloaded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_unloaded = false;
};
