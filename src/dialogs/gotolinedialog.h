#pragma once

#include <QDialog>
#include <QStringView>

class EditorBox;
class MessageBoxes;
class QLineEdit;

namespace gotoline
{

enum class Reading { Line, NotANumber, OutOfRange };

struct LineNumber {
    Reading reading = Reading::NotANumber;
    qsizetype line = 0; // from 1, when reading is Line
};

// A line number as typed: a whole number from 1 to `lastLine`, with blanks
// around it; full-width digits count as their ASCII forms.
LineNumber readLineNumber(QStringView text, qsizetype lastLine);

// What the user is told when `reading` is not a line.
QString mistakeMessage(Reading reading, qsizetype lastLine);

} // namespace gotoline

// The modal "行へ移動" dialog: takes a line number of the editor's text,
// numbered as the box shows its lines, and puts the caret at that line's
// start in view. A wrong number is answered by a box, and the dialog stays.
class GotoLineDialog : public QDialog
{
    Q_OBJECT

public:
    GotoLineDialog(EditorBox &editor, MessageBoxes &messages, QWidget *parent = nullptr);

    void accept() override;

private:
    EditorBox &m_editor;
    MessageBoxes &m_messages;
    QLineEdit *m_lineNumber = nullptr;
};
