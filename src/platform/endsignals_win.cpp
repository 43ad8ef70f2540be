#include "platform/endsignals.h"

// Windows ends a program through its session end, which reaches the window as
// commitData, or by closing its window; there are no signals to catch.
EndSignals::EndSignals(QObject *parent) : QObject(parent) {}

EndSignals::~EndSignals() = default;

void EndSignals::readPipe() {}
