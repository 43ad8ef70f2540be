/*
 * Runs find and replace on an EditorBox, building a TextSearch from the FindSettings afresh in
 * each command so that changed settings take effect at once. Replacing one match ends in the same
 * forward search as finding, while replacing all edits the document directly. The commands only
 * return outcomes; the message functions supply the wording for whoever shows them.
 */
#include "dialogs/findcommands.h"

#include "editor/editorbox.h"

namespace
{
void select(EditorBox &editor, const TextMatch &match)
{
    editor.setSelStart(match.position);
    editor.setSelLength(match.length);
    editor.ensureCaretVisible();
}
} // namespace

TextSearch::Result findInEditor(EditorBox &editor, const FindSettings &settings,
                                TextSearch::Direction direction)
{
    const TextSearch search(settings.pattern, settings.options);
    const TextSearch::Result result =
        search.find(editor.version(), editor.selStart(), editor.selLength(), direction);
    if (result.outcome == TextSearch::Outcome::Found ||
        result.outcome == TextSearch::Outcome::FoundAfterWrap)
        select(editor, result.match);
    return result;
}

TextSearch::Result replaceInEditor(EditorBox &editor, const FindSettings &settings)
{
    const TextSearch search(settings.pattern, settings.options);
    if (!search.isValid())
        return {TextSearch::Outcome::InvalidPattern, {}};
    const TextTree text = editor.version();
    const TextMatch selected{editor.selStart(), editor.selLength()};
    const std::optional<TextMatch> match =
        search.first(text, selected.position, selected.position + 1);
    // The selection must equal the match in position and length: with the pattern "abc" and only
    // "ab" selected, nothing is replaced and the call merely searches on.
    if (match && *match == selected && selected.length > 0)
        editor.setSelText(search.replacementFor(text, selected, settings.replacement));
    // The returned outcome describes this search, not the replacement, so NotFound can follow a
    // replacement that was made.
    return findInEditor(editor, settings, TextSearch::Direction::Forward);
}

ReplaceAllResult replaceAllInEditor(EditorBox &editor, const FindSettings &settings)
{
    const TextSearch search(settings.pattern, settings.options);
    if (!search.isValid())
        return {TextSearch::Outcome::InvalidPattern, 0};
    const TextSearch::ReplaceAll edit = search.replaceAll(editor.version(), settings.replacement);
    if (edit.count == 0)
        return {TextSearch::Outcome::NotFound, 0};
    editor.document().replace(edit.position, edit.removed, edit.text,
                              TextDocument::EditKind::Action);
    editor.ensureCaretVisible();
    return {TextSearch::Outcome::Found, edit.count};
}

QString wrapNotice(TextSearch::Direction direction)
{
    return direction == TextSearch::Direction::Forward
               ? QStringLiteral("末尾まで検索したので、先頭から検索しました。")
               : QStringLiteral("先頭まで検索したので、末尾から検索しました。");
}

QString notFoundMessage(const QString &pattern)
{
    return QStringLiteral("「%1」が見つかりません。").arg(pattern);
}

QString invalidPatternMessage(const FindSettings &settings)
{
    // The outcome carries no error text, so the pattern is built again to get it; pass the same
    // settings that gave InvalidPattern.
    const TextSearch search(settings.pattern, settings.options);
    return QStringLiteral("正規表現が正しくありません。\n%1").arg(search.errorText());
}

QString replacedMessage(qsizetype count)
{
    return QStringLiteral("%1 か所を置換しました。").arg(count);
}
