#pragma once

#include <QStringList>

class MessageBoxes;
class QApplication;
class SingleInstance;

enum class SecondCopy { None, HandedOver, Refused };

// With a copy already running, hands it `file` (an absolute path) or, with no
// file or no copy to take it, tells the user that it runs. Anything but None:
// this copy ends.
SecondCopy meetRunningCopy(const SingleInstance &instance, const QString &file,
                           MessageBoxes &messageBoxes);

// The command line as QCoreApplication::arguments() gives it, except that
// on Linux a name that is not UTF-8 keeps its bytes (see filenames).
QStringList commandLine(int argc, char **argv);

// The file named on the command line (the first argument after the
// program's), absolute against the working folder; empty when none is.
QString fileArgument(const QStringList &arguments);

// "ＭＳ Ｐゴシック" first, then the Japanese gothics a Linux desktop or Windows has.
QStringList japaneseFontFamilies();

// Japanese texts for Qt's own dialogs and menus, the interface font, and on
// Windows the text of keys Qt takes for repeats.
void prepareApplication(QApplication &application);
