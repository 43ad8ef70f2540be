#pragma once

#include "app/form1.h"
#include "fakes.h"
#include "platform/clock.h"

#include <memory>

class FixedClock : public Clock
{
public:
    QTime time{10, 50, 14};
    QTime now() const override { return time; }
};

// A main window wired to scripted message boxes, file dialogs and clipboard.
struct Form1Fixture {
    ScriptedMessageBoxes messageBoxes;
    ScriptedFileDialogs fileDialogs;
    FakeClipboard clipboard;
    FixedClock clock;
    std::unique_ptr<Form1> window =
        std::make_unique<Form1>(Form1Services{messageBoxes, fileDialogs, clipboard, clock});
};
