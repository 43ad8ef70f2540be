/*
 * Turns the lines that the checker process prints into typed records and chooses the text shown
 * for a report. parseCheckRecord() splits a line at its tabs, decides by the first field what kind
 * of record it is and undoes the escapes in the text fields. A message it returns can then go to
 * checkMessageText(), which looks up the key in a fixed table and puts the message's arguments
 * into the text found there. A key that is not in the table, or a text that wants more arguments
 * than came, gives tidy's English text instead.
 */
#include "check/checkrecords.h"

#include <QHash>

namespace
{
// Undoes the escapes of putField() in checkmain.cpp in one pass from left to right, so that an
// escaped backslash followed by a plain "t" stays a backslash and a "t" and does not become a tab.
QByteArray unescaped(const QByteArray &field)
{
    // Most fields hold no backslash; they come back as they are, without a copy made byte by byte.
    if (!field.contains('\\'))
        return field;
    QByteArray text;
    text.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A backslash as the last byte has nothing after it to stand for, so it is kept; the test
        // also keeps the ++i below inside the field.
        if (c != '\\' || i + 1 == field.size()) {
            text += c;
            continue;
        }
        switch (field[++i]) {
        case 't':
            text += '\t';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        // An escaped backslash ends up here, and so does an escape that is not known: the
        // backslash goes and the byte after it stays.
        default:
            text += field[i];
        }
    }
    return text;
}

// Our texts for tidy's commonest reports, by tidy's stable key; %1 to %3 are
// the values in the order tidy's own text takes them.
const QHash<QByteArray, QString> &japaneseTexts()
{
    // Built at the first call and shared by all later ones. The numbers follow tidy's order of
    // values, not the Japanese word order: MISSING_ENDTAG_BEFORE with the values "b" and "<p>"
    // puts %2 first and reads "<p> の前に </b> がありません。". A number higher than the count of values
    // tidy sends for that key would make the entry useless, as the English text would then be
    // shown.
    static const QHash<QByteArray, QString> texts = {
        {"MISSING_ENDTAG_FOR", QStringLiteral("</%1> がありません。")},
        {"MISSING_ENDTAG_BEFORE", QStringLiteral("%2 の前に </%1> がありません。")},
        {"MISSING_STARTTAG", QStringLiteral("<%1> がありません。")},
        {"NON_MATCHING_ENDTAG",
         QStringLiteral("対応しない終了タグ </%1> を </%2> として読みます。")},
        {"UNEXPECTED_ENDTAG", QStringLiteral("余分な終了タグ </%1> があります。")},
        {"UNEXPECTED_ENDTAG_ERR", QStringLiteral("余分な終了タグ </%1> があります。")},
        {"UNEXPECTED_ENDTAG_IN", QStringLiteral("<%2> の中に余分な終了タグ </%1> があります。")},
        {"DISCARDING_UNEXPECTED", QStringLiteral("ここにあるはずのない %1 を無視します。")},
        {"INSERTING_TAG", QStringLiteral("省略された <%1> を補って読みます。")},
        {"NESTED_EMPHASIS", QStringLiteral("強調の %1 が入れ子になっています。")},
        {"ILLEGAL_NESTING", QStringLiteral("%1 は入れ子にしないでください。")},
        {"CANT_BE_NESTED", QStringLiteral("%1 は入れ子にできません。")},
        {"ELEMENT_NOT_EMPTY", QStringLiteral("%1 要素が空でないか、閉じられていません。")},
        {"TAG_NOT_ALLOWED_IN", QStringLiteral("%1 は <%2> 要素の中に置けません。")},
        {"UNKNOWN_ELEMENT", QStringLiteral("%1 は知られていない要素です。")},
        {"UNKNOWN_ELEMENT_LOOKS_CUSTOM", QStringLiteral("%1 は知られていない要素です。")},
        {"PROPRIETARY_ELEMENT", QStringLiteral("%1 は W3C の標準にない要素です。")},
        {"REMOVED_HTML5", QStringLiteral("%1 要素は HTML5 で廃止されました。")},
        {"PROPRIETARY_ATTRIBUTE", QStringLiteral("%1 の属性 \"%2\" は標準にない属性です。")},
        {"MISMATCHED_ATTRIBUTE_ERROR", QStringLiteral("%1 の属性 \"%2\" は %3 には使えません。")},
        {"MISMATCHED_ATTRIBUTE_WARN", QStringLiteral("%1 の属性 \"%2\" は %3 には使えません。")},
        {"REPEATED_ATTRIBUTE",
         QStringLiteral("%1 の属性 \"%3\" が繰り返されています。値 \"%2\" は使われません。")},
        {"JOINING_ATTRIBUTE",
         QStringLiteral("%1 の属性 \"%2\" が繰り返されています。値はつなげて読みます。")},
        {"MISSING_ATTR_VALUE", QStringLiteral("%1 の属性 \"%2\" に値がありません。")},
        {"BAD_ATTRIBUTE_VALUE",
         QStringLiteral("%1 の属性 \"%2\" の値 \"%3\" は正しくありません。")},
        {"INVALID_ATTRIBUTE",
         QStringLiteral("%1 の属性名 \"%2\" (値 \"%3\") は正しくありません。")},
        {"MISSING_QUOTEMARK", QStringLiteral("%1 の属性値を閉じる引用符がありません。")},
        {"UNEXPECTED_QUOTEMARK", QStringLiteral("%1 に余分な引用符があります。")},
        {"UNEXPECTED_GT", QStringLiteral("%1 のタグを閉じる '>' がありません。")},
        {"UNESCAPED_AMPERSAND",
         QStringLiteral("& がそのまま書かれています。&amp; と書いてください。")},
        {"UNKNOWN_ENTITY",
         QStringLiteral("& がそのまま書かれているか、\"%1\" が知られていない文字参照です。")},
        {"MISSING_SEMICOLON", QStringLiteral("文字参照 \"%1\" が ';' で終わっていません。")},
        {"MISSING_SEMICOLON_NCR",
         QStringLiteral("数値文字参照 \"%1\" が ';' で終わっていません。")},
        {"BAD_CDATA_CONTENT",
         QStringLiteral(
             "ここでは '<' の後に '/' と英字を続けられません。'<' は &lt; と書いてください。")},
        {"MISSING_ATTRIBUTE", QStringLiteral("%1 に \"%2\" 属性がありません。")},
        {"MISSING_DOCTYPE", QStringLiteral("<!DOCTYPE> 宣言がありません。")},
        {"MALFORMED_DOCTYPE", QStringLiteral("正しくない <!DOCTYPE> を無視します。")},
        {"DOCTYPE_AFTER_TAGS", QStringLiteral("<!DOCTYPE> は要素より後には置けません。")},
        {"MISSING_TITLE_ELEMENT", QStringLiteral("'title' 要素がないので補って読みます。")},
        {"TRIM_EMPTY_ELEMENT", QStringLiteral("空の %1 は取り除かれます。")},
        {"UNEXPECTED_END_OF_FILE", QStringLiteral("%1 の途中で文書が終わっています。")},
        {"UNEXPECTED_END_OF_FILE_ATTR", QStringLiteral("%1 の属性の途中で文書が終わっています。")},
        {"CONTENT_AFTER_BODY", QStringLiteral("body の終わりより後に内容があります。")},
        {"COERCE_TO_ENDTAG", QStringLiteral("<%1> はおそらく </%2> の誤りです。")},
    };
    return texts;
}

// %1 to %9 replaced in one pass, so that a value holding "%2" stays as it is;
// nothing when the text wants a value that is not there.
std::optional<QString> filledIn(const QString &format, const QStringList &values)
{
    QString text;
    text.reserve(format.size() + 32);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // Only a "%" with a digit from 1 to 9 after it is a placeholder; any other "%", also one
        // at the very end, is copied as text.
        if (c == u'%' && i + 1 < format.size() && format[i + 1] >= u'1' && format[i + 1] <= u'9') {
            // Steps onto the digit, which the loop then passes; "%3" gives index 2 and so needs at
            // least three values.
            const int index = format[++i].unicode() - u'1';
            if (index >= values.size())
                return std::nullopt;
            text += values[index];
        } else {
            text += c;
        }
    }
    return text;
}
} // namespace

std::optional<CheckRecord> parseCheckRecord(const QByteArray &line)
{
    // Splitting comes before unescaping: a tab inside a field is still escaped here, so each raw
    // tab separates two fields. Even an empty line gives one empty field, so fields[0] exists.
    const QList<QByteArray> fields = line.split('\t');
    CheckRecord record;
    if (fields[0] == "P" && fields.size() == 2) {
        bool ok = false;
        record.kind = CheckRecord::Kind::Progress;
        record.bytes = fields[1].toLongLong(&ok);
        // A count that is not a number rejects the whole line, so it is not taken for progress at
        // 0 bytes.
        return ok ? std::optional(record) : std::nullopt;
    }
    if (fields[0] == "D" && fields.size() == 1)
        return CheckRecord{CheckRecord::Kind::Done, 0, {}};
    if (fields[0] == "F" && fields.size() == 2 && fields[1] == "memory")
        return CheckRecord{CheckRecord::Kind::OutOfMemory, 0, {}};
    // "M", level, line, column, key and English text make six fields; the arguments may be absent.
    if (fields[0] != "M" || fields.size() < 6)
        return std::nullopt;
    record.kind = CheckRecord::Kind::Message;
    CheckMessage &message = record.message;
    if (fields[1] == "error")
        message.level = CheckMessage::Level::Error;
    else if (fields[1] == "warning")
        message.level = CheckMessage::Level::Warning;
    else
        return std::nullopt;
    bool lineOk = false, columnOk = false;
    message.line = fields[2].toInt(&lineOk);
    message.column = fields[3].toInt(&columnOk);
    if (!lineOk || !columnOk)
        return std::nullopt;
    // The key stays as raw bytes, since it is only compared with the table's keys and not shown as
    // text.
    message.key = fields[4];
    message.english = QString::fromUtf8(unescaped(fields[5]));
    // Empty fields are kept as empty arguments. The checker writes one for a value of a type it
    // does not format, and dropping it would shift the later values to wrong numbers.
    for (qsizetype i = 6; i < fields.size(); ++i)
        message.arguments.append(QString::fromUtf8(unescaped(fields[i])));
    return record;
}

QString checkMessageText(const CheckMessage &message)
{
    // Both calls return the same static table, so the iterator may be compared with its cend().
    const auto format = japaneseTexts().constFind(message.key);
    if (format == japaneseTexts().cend())
        return message.english;
    return filledIn(*format, message.arguments).value_or(message.english);
}
