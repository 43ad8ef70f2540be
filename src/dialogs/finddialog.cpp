/*
 * Edits the shared find settings and runs find, replace and replace all without blocking the
 * window. Each command copies the settings and selection and calls run(), which hands the worker a
 * job together with a version of the text. The job returns a closure that applies the result to
 * the editor and so belongs on the window's thread. That closure asks stillCurrent() whether the
 * text has changed meanwhile; if so the command starts over, otherwise showOutcome() reports and
 * finish() re-enables the buttons.
 */
#include "dialogs/finddialog.h"

#include "dialogs/dialogpictures.h"
#include "dialogs/searchworker.h"
#include "editor/editorbox.h"
#include "platform/messagebox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <new>

namespace
{
// Returns the widget it names, so that creating, naming and storing fit in one expression.
template <class Widget> Widget *named(Widget *widget, const char *objectName)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

QPushButton *button(const QString &caption, const char *objectName)
{
    auto *pushButton = named(new QPushButton(caption), objectName);
    // Push buttons in a dialog are auto-default and would take over the Enter key when focused.
    // Turning this off leaves Enter to the one button made default, Find Next.
    pushButton->setAutoDefault(false);
    return pushButton;
}
} // namespace

// Keeps references to the settings, editor and message boxes, all of which must outlive the
// dialog.
FindDialog::FindDialog(FindSettings &settings, EditorBox &editor, MessageBoxes &messages,
                       QWidget *parent)
    : QDialog(parent), m_settings(settings), m_editor(editor), m_messages(messages)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowIcon(dialogpictures::blankIcon());
    setModal(false);

    auto *findLabel = named(new QLabel(QStringLiteral("検索する文字列(&N):")), "findLabel");
    m_findEdit = named(new QLineEdit(settings.pattern), "findText");
    findLabel->setBuddy(m_findEdit);
    m_replaceLabel = named(new QLabel(QStringLiteral("置換後の文字列(&P):")), "replaceLabel");
    m_replaceEdit = named(new QLineEdit(settings.replacement), "replaceText");
    m_replaceLabel->setBuddy(m_replaceEdit);
    m_matchCase = named(new QCheckBox(QStringLiteral("大文字と小文字を区別する(&C)")), "matchCase");
    m_matchWidth = named(new QCheckBox(QStringLiteral("全角と半角を区別する(&W)")), "matchWidth");
    m_regularExpression = named(new QCheckBox(QStringLiteral("正規表現(&E)")), "regularExpression");
    // The boxes are set before their signals are connected, so loading the settings does not write
    // them back.
    m_matchCase->setChecked(settings.options.matchCase);
    m_matchWidth->setChecked(settings.options.matchWidth);
    m_regularExpression->setChecked(settings.options.regularExpression);
    m_status = named(new QLabel, "statusLabel");

    m_findNextButton = button(QStringLiteral("次を検索(&F)"), "findNextButton");
    m_findNextButton->setDefault(true);
    m_findPreviousButton = button(QStringLiteral("前を検索(&B)"), "findPreviousButton");
    m_replaceButton = button(QStringLiteral("置換して次に(&R)"), "replaceButton");
    m_replaceAllButton = button(QStringLiteral("すべて置換(&A)"), "replaceAllButton");
    m_stopButton = button(QStringLiteral("中止"), "stopButton");
    auto *closeButton = button(QStringLiteral("閉じる"), "closeButton");

    auto *fields = new QGridLayout;
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(m_findEdit, 0, 1);
    fields->addWidget(m_replaceLabel, 1, 0);
    fields->addWidget(m_replaceEdit, 1, 1);
    fields->addWidget(m_matchCase, 2, 0, 1, 2);
    fields->addWidget(m_matchWidth, 3, 0, 1, 2);
    fields->addWidget(m_regularExpression, 4, 0, 1, 2);
    fields->addWidget(m_status, 5, 0, 1, 2);
    // The empty row below the status line takes the spare height and keeps the fields together at
    // the top.
    fields->setRowStretch(6, 1);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *each : {m_findNextButton, m_findPreviousButton, m_replaceButton,
                              m_replaceAllButton, m_stopButton, closeButton})
        buttons->addWidget(each);
    buttons->addStretch();
    // Installing the layout on the dialog makes it the parent of the widgets created above without
    // one.
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    // Settings follow every keystroke, so F3 uses what the fields hold even if no button was
    // pressed. Only the pattern affects which buttons are enabled.
    connect(m_findEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_settings.pattern = text;
        updateButtons();
    });
    connect(m_replaceEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_settings.replacement = text; });
    connect(m_matchCase, &QCheckBox::toggled, this,
            [this](bool on) { m_settings.options.matchCase = on; });
    connect(m_matchWidth, &QCheckBox::toggled, this,
            [this](bool on) { m_settings.options.matchWidth = on; });
    connect(m_regularExpression, &QCheckBox::toggled, this,
            [this](bool on) { m_settings.options.regularExpression = on; });
    connect(m_findNextButton, &QPushButton::clicked, this,
            [this] { findNext(TextSearch::Direction::Forward); });
    connect(m_findPreviousButton, &QPushButton::clicked, this,
            [this] { findNext(TextSearch::Direction::Backward); });
    connect(m_replaceButton, &QPushButton::clicked, this, &FindDialog::replace);
    connect(m_replaceAllButton, &QPushButton::clicked, this, &FindDialog::replaceAll);
    connect(m_stopButton, &QPushButton::clicked, this, &FindDialog::stop);
    // Closing this way leaves a running search alone, unlike Escape, which stops it first.
    connect(closeButton, &QPushButton::clicked, this, &FindDialog::hide);
    // Must exist before updateButtons() is called, since that asks the worker whether it is busy.
    m_worker = new SearchWorker(this);
    // Only marks the result as out of date; the search itself runs on and is judged by
    // stillCurrent() when it ends.
    connect(&m_editor.document(), &TextDocument::textChanged, this,
            [this] { m_textChanged = true; });
    updateButtons();
}

void FindDialog::showFor(Mode mode, const QString &pattern)
{
    const bool replacing = mode == Mode::Replace;
    setWindowTitle(replacing ? QStringLiteral("置換") : QStringLiteral("検索"));
    const QList<QWidget *> replaceParts = {m_replaceLabel, m_replaceEdit, m_replaceButton,
                                           m_replaceAllButton};
    for (QWidget *part : replaceParts)
        part->setVisible(replacing);
    // An empty pattern keeps the last one in the field. A new one reaches the settings and the
    // buttons through textChanged.
    if (!pattern.isEmpty())
        m_findEdit->setText(pattern);
    // A search still running (from F3) keeps saying so, and can be stopped here.
    if (!isSearching())
        m_status->clear();
    // Comes after the replace parts are shown or hidden, so that the window fits the mode.
    adjustSize();
    show();
    raise();
    activateWindow();
    m_findEdit->setFocus();
    m_findEdit->selectAll();
}

QString FindDialog::status() const
{
    return m_status->text();
}

bool FindDialog::isSearching() const
{
    return m_worker->isBusy();
}

void FindDialog::updateButtons()
{
    // The enabled state depends on the pattern and on the worker, so this has to be called
    // whenever either changes.
    const bool any = !m_settings.pattern.isEmpty();
    for (QPushButton *each :
         {m_findNextButton, m_findPreviousButton, m_replaceButton, m_replaceAllButton})
        each->setEnabled(any && !isSearching());
    m_stopButton->setEnabled(isSearching());
}

// `work` runs in the worker and returns what is to be done with the editor; `again` repeats the
// whole command if the text has changed by then.
void FindDialog::run(
    const std::function<std::function<void()>(const TextTree &, const std::atomic_bool &)> &work,
    std::function<void()> again)
{
    // The job holds its own version of the text, so the user can go on typing during the search.
    const TextTree text = m_editor.version();
    // If the worker does not take the job, the flag and m_again stay as they are, since they
    // belong to the search already under way.
    if (!m_worker->start([text, work](const std::atomic_bool &stop) { return work(text, stop); }))
        return;
    m_textChanged = false;
    m_again = std::move(again);
    m_status->setText(searchingNotice());
    updateButtons();
}

// On false the command has already been started again, so the caller must return at once, without
// showing an outcome or calling finish().
bool FindDialog::stillCurrent()
{
    if (!m_textChanged)
        return true;
    // Moved out before the call because the repeated command goes through run(), which assigns
    // m_again; calling the member directly would replace the function while it is executing.
    const std::function<void()> again = std::move(m_again);
    again();
    return false;
}

// Every closure must end here unless the command was repeated; otherwise the search buttons would
// stay disabled and searchFinished would not be emitted.
void FindDialog::finish()
{
    m_again = nullptr;
    updateButtons();
    emit searchFinished();
}

void FindDialog::stop()
{
    // Only a request: the search still returns its closure, with the outcome Stopped, and that
    // tidies up.
    m_worker->stop();
}

// Escape arrives here. During a search it stops the search and leaves the dialog open; a second
// press, once the search has ended, closes it.
void FindDialog::reject()
{
    if (isSearching())
        stop();
    else
        QDialog::reject();
}

void FindDialog::reportOutOfMemory(const QString &text)
{
    // Removes the searching notice before the box appears.
    m_status->clear();
    m_messages.show(text, msgbox::OkExclamation, QStringLiteral("エラー"));
}

void FindDialog::findNext(TextSearch::Direction direction)
{
    // Copied because the fields can change m_settings while the worker is reading. A repeat calls
    // findNext() anew and so takes the settings and selection of that moment.
    const FindSettings settings = m_settings;
    const qsizetype selStart = m_editor.selStart();
    const qsizetype selLength = m_editor.selLength();
    run(
        [=, this](const TextTree &text, const std::atomic_bool &stop) -> std::function<void()> {
            try {
                const TextSearch::Result result =
                    findIn(text, selStart, selLength, settings, direction, &stop);
                return [this, result, direction] {
                    // A stopped search is not repeated even if the text has changed: the user
                    // asked for an end, and there is no match to select.
                    if (result.outcome != TextSearch::Outcome::Stopped && !stillCurrent())
                        return;
                    if (result.outcome == TextSearch::Outcome::Found ||
                        result.outcome == TextSearch::Outcome::FoundAfterWrap)
                        selectMatch(m_editor, result.match);
                    showOutcome(result.outcome, direction);
                    finish();
                };
            } catch (const std::bad_alloc &) {
                // The exception is turned into a closure, so it does not escape from the job and
                // the message box is left to the window's thread.
                return [this] {
                    reportOutOfMemory(
                        QStringLiteral("検索できませんでした。\nメモリーが足りません。"));
                    finish();
                };
            }
        },
        [this, direction] { findNext(direction); });
}

void FindDialog::replace()
{
    const FindSettings settings = m_settings;
    const qsizetype selStart = m_editor.selStart();
    const qsizetype selLength = m_editor.selLength();
    // Shared by two failures: the job returns it when the search runs out of memory, and the
    // closure calls it when the edit does.
    const auto failed = [this] {
        reportOutOfMemory(QStringLiteral("置換できませんでした。\nメモリーが足りません。"));
        finish();
    };
    run(
        [=, this](const TextTree &text, const std::atomic_bool &stop) -> std::function<void()> {
            try {
                const ReplaceStep step = replaceIn(text, selStart, selLength, settings, &stop);
                return [this, step, failed] {
                    if (step.next.outcome != TextSearch::Outcome::Stopped && !stillCurrent())
                        return;
                    // The edit needs memory of its own, so it can fail even after the search has
                    // succeeded.
                    try {
                        applyReplace(m_editor, step);
                    } catch (const std::bad_alloc &) {
                        return failed();
                    }
                    showOutcome(step.next.outcome, TextSearch::Direction::Forward);
                    finish();
                };
            } catch (const std::bad_alloc &) {
                return failed;
            }
        },
        [this] { replace(); });
}

void FindDialog::replaceAll()
{
    const FindSettings settings = m_settings;
    const auto failed = [this] {
        reportOutOfMemory(QStringLiteral("すべて置換できませんでした。\nメモリーが足りません。"));
        finish();
    };
    run(
        [=, this](const TextTree &text, const std::atomic_bool &stop) -> std::function<void()> {
            try {
                const ReplaceAllWork work = replaceAllIn(text, settings, &stop);
                return [this, work, failed] {
                    // Stopped may skip the check for changed text, because applyReplaceAll() edits
                    // only when the outcome is Found.
                    if (work.outcome != TextSearch::Outcome::Stopped && !stillCurrent())
                        return;
                    ReplaceAllResult result;
                    try {
                        result = applyReplaceAll(m_editor, work);
                    } catch (const std::bad_alloc &) {
                        return failed();
                    }
                    showOutcome(result.outcome, TextSearch::Direction::Forward);
                    // Set after showOutcome(), which clears the status line and writes nothing for
                    // Found.
                    if (result.outcome == TextSearch::Outcome::Found)
                        m_status->setText(replacedMessage(result.count));
                    finish();
                };
            } catch (const std::bad_alloc &) {
                return failed;
            }
        },
        [this] { replaceAll(); });
}

void FindDialog::showOutcome(TextSearch::Outcome outcome, TextSearch::Direction direction)
{
    // Takes away the searching notice; the outcomes below that have a status text write their own.
    m_status->clear();
    // The title is empty when F3 created the dialog and showFor() has not yet run, so the boxes
    // fall back on the title for Find.
    const QString title = windowTitle().isEmpty() ? QStringLiteral("検索") : windowTitle();
    switch (outcome) {
    case TextSearch::Outcome::Found:
        break;
    case TextSearch::Outcome::FoundAfterWrap:
        // Set even while the dialog is hidden, though showFor() clears it before the dialog is
        // next seen, unless a search is running.
        m_status->setText(wrapNotice(direction));
        // F3 with the dialog closed: a short notice by the caret instead.
        if (!isVisible())
            QToolTip::showText(m_editor.viewport()->mapToGlobal(m_editor.caretRect().bottomLeft()),
                               wrapNotice(direction), &m_editor);
        break;
    case TextSearch::Outcome::NotFound:
        m_messages.show(notFoundMessage(m_settings.pattern), msgbox::OkOnly, title);
        break;
    case TextSearch::Outcome::InvalidPattern:
        m_messages.show(invalidPatternMessage(m_settings), msgbox::OkExclamation, title);
        break;
    case TextSearch::Outcome::GaveUp:
        m_messages.show(gaveUpMessage(), msgbox::OkExclamation, title);
        break;
    case TextSearch::Outcome::Stopped:
        // Stopping is the user's own doing, so a line in the dialog is enough and no box
        // interrupts.
        m_status->setText(stoppedNotice());
        break;
    }
}
