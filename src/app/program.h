#pragma once

#include <QString>
#include <functional>

class Form1;
class HandOverServer;
class QApplication;
struct Form1Services;

// The program's life once it is the only copy: the main window shown, the
// text a run before left unsaved offered, then `file` opened (empty: none),
// the recovery copy kept, the files other copies hand over opened, the
// ending signals and the session's end answered. `ready` runs once the offer
// is answered. Returns the exit code.
int runProgram(QApplication &application, const Form1Services &services, const QString &file,
               HandOverServer &handOver, const std::function<void(Form1 &)> &ready = {});
