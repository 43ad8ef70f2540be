/*
 * Works out find and replace on a given version of the text, and applies the results to the editor
 * in separate functions. The searching half takes its text, selection and settings as arguments
 * and never touches the editor, so it can run on another thread. The applying half trusts the
 * positions it is given, which hold only while the editor still has the text that was searched.
 * The remaining functions build the messages for the outcomes.
 */
#include "dialogs/findcommands.h"

#include "editor/editorbox.h"

namespace
{
// The search is given the pointer itself, so the flag must outlive it; null means that nothing can
// stop the search.
TextSearch searchFor(const FindSettings &settings, const std::atomic_bool *stop)
{
    TextSearch search(settings.pattern, settings.options);
    search.setStop(stop);
    return search;
}

// Meant for an end other than Done: whatever is not Stopped comes out as GaveUp.
TextSearch::Outcome outcomeOf(TextSearch::End end)
{
    return end == TextSearch::End::Stopped ? TextSearch::Outcome::Stopped
                                           : TextSearch::Outcome::GaveUp;
}
} // namespace

TextSearch::Result findIn(const TextTree &text, qsizetype selStart, qsizetype selLength,
                          const FindSettings &settings, TextSearch::Direction direction,
                          const std::atomic_bool *stop)
{
    return searchFor(settings, stop).find(text, selStart, selLength, direction);
}

void selectMatch(EditorBox &editor, const TextMatch &match)
{
    editor.setSelStart(match.position);
    editor.setSelLength(match.length);
    editor.ensureCaretVisible();
}

ReplaceStep replaceIn(const TextTree &text, qsizetype selStart, qsizetype selLength,
                      const FindSettings &settings, const std::atomic_bool *stop)
{
    const TextSearch search = searchFor(settings, stop);
    if (!search.isValid())
        return {std::nullopt, {TextSearch::Outcome::InvalidPattern, {}}};
    TextSearch::End end = TextSearch::End::Done;
    // Searches the whole text from the selection's start, not a copy of the selected words, so the
    // pattern sees what surrounds them.
    const std::optional<TextMatch> match = search.first(text, selStart, selStart + 1, &end);
    if (end != TextSearch::End::Done)
        return {std::nullopt, {outcomeOf(end), {}}};
    // The match must be exactly the selection. With 2 units selected at 10, a match of 3 units at
    // 10 does not count: nothing is replaced and the step is a plain find. An empty selection is
    // never replaced.
    if (!match || *match != TextMatch{selStart, selLength} || selLength == 0)
        return {std::nullopt,
                search.find(text, selStart, selLength, TextSearch::Direction::Forward)};
    const QString replacement = search.replacementFor(text, *match, settings.replacement);
    // The caret stands after the replacement, as the editor leaves it.
    const TextTree replaced = text.replaced(selStart, selLength, replacement);
    // The next match is sought in the text as it will be. Replacing 2 units at 10 by 5 starts the
    // search at 15, past the replacement, so it is not matched again at once.
    return {replacement, search.find(replaced, selStart + replacement.size(), 0,
                                     TextSearch::Direction::Forward)};
}

void applyReplace(EditorBox &editor, const ReplaceStep &step)
{
    // The replacement must go in first, because the position of the next match counts in the
    // replaced text.
    if (step.replacement)
        editor.setSelText(*step.replacement);
    if (step.next.outcome == TextSearch::Outcome::Found ||
        step.next.outcome == TextSearch::Outcome::FoundAfterWrap)
        selectMatch(editor, step.next.match);
}

ReplaceAllWork replaceAllIn(const TextTree &text, const FindSettings &settings,
                            const std::atomic_bool *stop)
{
    const TextSearch search = searchFor(settings, stop);
    if (!search.isValid())
        return {TextSearch::Outcome::InvalidPattern, {}};
    ReplaceAllWork work{TextSearch::Outcome::NotFound,
                        search.replaceAll(text, settings.replacement)};
    // An unfinished search wins over its count: stopped after 5 matches, the outcome is Stopped
    // and applyReplaceAll() changes nothing.
    if (work.edit.end != TextSearch::End::Done)
        work.outcome = outcomeOf(work.edit.end);
    else if (work.edit.count > 0)
        work.outcome = TextSearch::Outcome::Found;
    return work;
}

ReplaceAllResult applyReplaceAll(EditorBox &editor, const ReplaceAllWork &work)
{
    if (work.outcome != TextSearch::Outcome::Found)
        return {work.outcome, 0};
    // A single call covers all the matches, which makes them one step to undo.
    editor.document().replace(work.edit.position, work.edit.removed, work.edit.text,
                              TextDocument::EditKind::Action);
    editor.ensureCaretVisible();
    return {TextSearch::Outcome::Found, work.edit.count};
}

ReplaceAllResult replaceAllInEditor(EditorBox &editor, const FindSettings &settings)
{
    return applyReplaceAll(editor, replaceAllIn(editor.version(), settings));
}

QString wrapNotice(TextSearch::Direction direction)
{
    return direction == TextSearch::Direction::Forward
               ? QStringLiteral("末尾まで検索したので、先頭から検索しました。")
               : QStringLiteral("先頭まで検索したので、末尾から検索しました。");
}

QString notFoundMessage(const QString &pattern)
{
    // Inserted text is not scanned again, so a pattern that itself contains %1 is shown as typed.
    return QStringLiteral("「%1」が見つかりません。").arg(pattern);
}

QString invalidPatternMessage(const FindSettings &settings)
{
    // Built only to read why the pattern is refused; no text is searched.
    const TextSearch search(settings.pattern, settings.options);
    return QStringLiteral("正規表現が正しくありません。\n%1").arg(search.errorText());
}

QString gaveUpMessage()
{
    return QStringLiteral("この正規表現は、この文章には複雑すぎます。\n検索を中止しました。");
}

QString searchingNotice()
{
    return QStringLiteral("検索中...");
}

QString stoppedNotice()
{
    return QStringLiteral("検索を中止しました。");
}

QString replacedMessage(qsizetype count)
{
    return QStringLiteral("%1 か所を置換しました。").arg(count);
}
