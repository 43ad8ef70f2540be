#pragma once

#include "dialogs/formdialog.h"

#include <QPoint>

class Clipboard;
class EditorBox;

// The clipboard viewer: shows the clipboard's text as it was at opening and
// asks whether to empty the clipboard. Created afresh for every opening.
class Form3 : public FormDialog
{
    Q_OBJECT

public:
    explicit Form3(Clipboard &clipboard, QWidget *parent = nullptr);

protected:
    void moveEvent(QMoveEvent *event) override;

private:
    void Form_Load();
    void Command1_Click(int index);

    Clipboard &m_clipboard;
    EditorBox *Text1 = nullptr;
    QPoint m_place;
};
