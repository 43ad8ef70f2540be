#pragma once

#include <QStringList>

class MessageBoxes;
class QApplication;
class SingleInstance;

// Tells the user that a copy already runs; true when this copy must end.
bool refuseSecondCopy(const SingleInstance &instance, MessageBoxes &messageBoxes);

// "ＭＳ Ｐゴシック" first, then the Japanese gothics a Linux desktop or Windows has.
QStringList japaneseFontFamilies();

// Japanese texts for Qt's own dialogs and menus, and the interface font.
void prepareApplication(QApplication &application);
