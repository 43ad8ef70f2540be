#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What quillnest-check writes on its standard output: one record a line,
// fields separated by tabs, with "\\", "\t", "\n" and "\r" escaped inside them.
//   P <bytes>                 tidy has read that many bytes of the page
//   M <level> <line> <column> <key> <message> <argument>...
//                             one report: "error" or "warning", tidy's line and
//                             column (0 when it names no place), its stable
//                             message key, its English text and the values
//                             the text was made of
//   F memory                  the check ran out of its memory limit
//   D                         the check is complete
struct CheckMessage {
    enum class Level { Warning, Error };
    Level level = Level::Warning;
    int line = 0;   // from 1, as tidy counts; 0: no place
    int column = 0; // from 1, tabs taken to tidy's tab stops
    QByteArray key;
    QString english;
    QStringList arguments;
    // Where it points in the text that was checked; -1 for none.
    qsizetype position = -1;
};

struct CheckRecord {
    enum class Kind { Progress, Message, OutOfMemory, Done };
    Kind kind = Kind::Done;
    qint64 bytes = 0; // Progress
    CheckMessage message;
};

// One line without its LF; nothing for a line that is no record.
std::optional<CheckRecord> parseCheckRecord(const QByteArray &line);

// The text the list shows: our Japanese one for the commonest reports, tidy's
// English one for the rest.
QString checkMessageText(const CheckMessage &message);
