#include "dialogs/pagecheckdialog.h"

#include "dialogs/dialogpictures.h"
#include "dialogs/pagechecklist.h"
#include "editor/editorbox.h"
#include "platform/messagebox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace
{
const QString title = QStringLiteral("HTMLのチェック");

QPushButton *button(const QString &caption, const char *objectName)
{
    auto *pushButton = new QPushButton(caption);
    pushButton->setObjectName(QString::fromLatin1(objectName));
    pushButton->setAutoDefault(false);
    return pushButton;
}

// What the user is told when a check ends without its list.
QString failureText(PageCheck::Outcome outcome, const QString &program)
{
    switch (outcome) {
    case PageCheck::Outcome::Failed:
        return QStringLiteral("HTMLのチェックが途中で異常終了しました。文書はそのままです。");
    case PageCheck::Outcome::OutOfMemory:
        return QStringLiteral("HTMLのチェックに使えるメモリーが足りなくなったため、"
                              "チェックを中止しました。文書はそのままです。");
    case PageCheck::Outcome::TimedOut:
        return QStringLiteral("HTMLのチェックに時間がかかりすぎたため、中止しました。"
                              "文書はそのままです。");
    case PageCheck::Outcome::NotStarted:
        return QStringLiteral("HTMLのチェックを始められませんでした。\n%1 を起動できません。")
            .arg(program);
    case PageCheck::Outcome::Checked:
    case PageCheck::Outcome::Stopped:
        break;
    }
    return {};
}
} // namespace

PageCheckDialog::PageCheckDialog(EditorBox &editor, MessageBoxes &messages, const QString &program,
                                 QWidget *parent)
    : QDialog(parent), m_editor(editor), m_messages(messages)
{
    setObjectName(QStringLiteral("PageCheckDialog"));
    setWindowTitle(title);
    setWindowIcon(dialogpictures::blankIcon());
    setModal(false);

    m_check = new PageCheck(program, this);
    m_list = new PageCheckList(editor.document(), this);
    m_view = new QTableView;
    m_view->setObjectName(QStringLiteral("messageList"));
    m_view->setModel(m_list);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One line of text a row: a long list shows many.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setColumnWidth(PageCheckList::LineColumn, 64);
    m_view->setColumnWidth(PageCheckList::ColumnColumn, 48);
    m_view->setColumnWidth(PageCheckList::KindColumn, 56);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_checkButton = button(QStringLiteral("再チェック(&R)"), "checkButton");
    m_stopButton = button(QStringLiteral("中止"), "stopButton");
    m_stopButton->setEnabled(false);
    auto *closeButton = button(QStringLiteral("閉じる"), "closeButton");

    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_progress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_checkButton);
    buttons->addWidget(m_stopButton);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(statusRow);
    layout->addLayout(buttons);
    resize(640, 320);

    // Double click and Enter alike.
    connect(m_view, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { goTo(index.row()); });
    connect(m_checkButton, &QPushButton::clicked, this, &PageCheckDialog::check);
    connect(m_stopButton, &QPushButton::clicked, this, &PageCheckDialog::stop);
    connect(closeButton, &QPushButton::clicked, this, &PageCheckDialog::hide);
    connect(m_check, &PageCheck::messagesArrived, m_list, &PageCheckList::add);
    connect(m_check, &PageCheck::progressed, this, &PageCheckDialog::progressed);
    connect(m_check, &PageCheck::finished, this, &PageCheckDialog::finished);
    connect(m_list, &PageCheckList::editedAfterCheck, this, &PageCheckDialog::showSummary);
}

void PageCheckDialog::check()
{
    show();
    raise();
    activateWindow();
    m_outcomeText.clear();
    m_list->begin();
    // Busy until tidy says how far it has read. Set before the start, which
    // may end the check at once when the program cannot be started.
    m_progress->setRange(0, 0);
    m_progress->show();
    m_stopButton->setEnabled(true);
    m_checkButton->setEnabled(false);
    m_status->setText(QStringLiteral("チェックしています..."));
    m_view->setFocus();
    m_check->start(m_editor.version());
}

void PageCheckDialog::stop()
{
    m_check->stop();
}

void PageCheckDialog::progressed(qsizetype unitsRead, qsizetype units)
{
    if (units <= 0)
        return;
    // Once all is read tidy still repairs and checks the tree: busy again.
    if (unitsRead >= units) {
        m_progress->setRange(0, 0);
        return;
    }
    m_progress->setRange(0, 1000);
    m_progress->setValue(int(unitsRead * 1000 / units));
}

void PageCheckDialog::finished(PageCheck::Outcome outcome)
{
    m_progress->hide();
    m_stopButton->setEnabled(false);
    m_checkButton->setEnabled(true);
    m_list->finish();
    if (outcome == PageCheck::Outcome::Stopped) {
        m_outcomeText = QStringLiteral("チェックを中止しました。");
    } else if (outcome != PageCheck::Outcome::Checked) {
        m_outcomeText = failureText(outcome, m_check->program());
        showSummary();
        m_messages.show(m_outcomeText, msgbox::OkExclamation, title);
        return;
    }
    showSummary();
}

void PageCheckDialog::showSummary()
{
    if (m_check->isRunning()) {
        m_status->setText(QStringLiteral("チェックしています..."));
        return;
    }
    QString text = m_outcomeText;
    if (text.isEmpty()) {
        const int errors = m_list->count(CheckMessage::Level::Error);
        const int warnings = m_list->count(CheckMessage::Level::Warning);
        text = errors + warnings == 0
                   ? QStringLiteral("問題は見つかりませんでした。")
                   : QStringLiteral("エラー %1 件、警告 %2 件").arg(errors).arg(warnings);
    }
    if (m_list->isEdited())
        text += QStringLiteral("\nチェックの後に文書が変更されました。"
                               "一覧の場所は変更に合わせて動きます。");
    m_status->setText(text);
}

QString PageCheckDialog::status() const
{
    return m_status->text();
}

void PageCheckDialog::goTo(int row)
{
    if (row < 0 || row >= m_list->rowCount())
        return;
    const qsizetype position = m_list->placeAt(row);
    if (position < 0)
        return;
    const TextDocument &document = m_editor.document();
    const qsizetype at = std::min(position, document.length());
    // The character there, a surrogate pair whole; nothing at a line's end.
    qsizetype length = 0;
    if (at < document.length()) {
        const QChar c = document.at(at);
        if (c == u'\r' || c == u'\n')
            length = 0;
        else if (c.isHighSurrogate() && at + 1 < document.length() &&
                 document.at(at + 1).isLowSurrogate())
            length = 2;
        else
            length = 1;
    }
    m_editor.setSelStart(at);
    m_editor.setSelLength(length);
    m_editor.ensureCaretVisible();
}

void PageCheckDialog::hideEvent(QHideEvent *event)
{
    // A closed dialog checks nothing on.
    m_check->stop();
    QDialog::hideEvent(event);
}
