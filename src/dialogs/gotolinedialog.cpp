#include "dialogs/gotolinedialog.h"

#include "dialogs/dialogpictures.h"
#include "dialogs/numberreading.h"
#include "editor/editorbox.h"
#include "platform/messagebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace gotoline
{

LineNumber readLineNumber(QStringView text, qsizetype lastLine)
{
    const std::optional<double> number = readNumber(text);
    if (!number || std::isnan(*number) || std::floor(*number) != *number)
        return {Reading::NotANumber};
    if (*number < 1 || *number > double(lastLine))
        return {Reading::OutOfRange};
    return {Reading::Line, qsizetype(*number)};
}

QString mistakeMessage(Reading reading, qsizetype lastLine)
{
    if (reading == Reading::OutOfRange)
        return QStringLiteral("その行はありません。行番号は 1 から %1 までです。").arg(lastLine);
    return QStringLiteral("行番号を 1 から %1 までの整数で入力してください。").arg(lastLine);
}

} // namespace gotoline

GotoLineDialog::GotoLineDialog(EditorBox &editor, MessageBoxes &messages, QWidget *parent)
    : QDialog(parent), m_editor(editor), m_messages(messages)
{
    setObjectName(QStringLiteral("GotoLineDialog"));
    setWindowTitle(QStringLiteral("行へ移動"));
    setWindowIcon(dialogpictures::blankIcon());
    setModal(true);

    const TextDocument &document = editor.document();
    auto *label =
        new QLabel(QStringLiteral("行番号 (1 - %1)(&L):").arg(document.lineCount()), this);
    label->setObjectName(QStringLiteral("lineNumberLabel"));
    m_lineNumber = new QLineEdit(QString::number(document.lineOf(editor.selStart()) + 1), this);
    m_lineNumber->setObjectName(QStringLiteral("lineNumber"));
    m_lineNumber->selectAll();
    label->setBuddy(m_lineNumber);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(ok, &QPushButton::clicked, this, &GotoLineDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &GotoLineDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_lineNumber);
    layout->addLayout(buttons);
}

void GotoLineDialog::accept()
{
    TextDocument &document = m_editor.document();
    const qsizetype lastLine = document.lineCount();
    const gotoline::LineNumber number = gotoline::readLineNumber(m_lineNumber->text(), lastLine);
    if (number.reading != gotoline::Reading::Line) {
        m_messages.show(gotoline::mistakeMessage(number.reading, lastLine), msgbox::OkOnly,
                        QStringLiteral("エラー"));
        m_lineNumber->selectAll();
        m_lineNumber->setFocus();
        return;
    }
    m_editor.setSelStart(document.lineStart(number.line - 1));
    m_editor.ensureCaretVisible();
    QDialog::accept();
}
