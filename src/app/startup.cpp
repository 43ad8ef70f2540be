#include "app/startup.h"

#include "editor/editorboxaccessible.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

bool refuseSecondCopy(const SingleInstance &instance, MessageBoxes &messageBoxes)
{
    if (!instance.anotherCopyRuns())
        return false;
    messageBoxes.show(QStringLiteral("このアプリケーションはすでに開かれています。"),
                      msgbox::OkExclamation, QStringLiteral("ロードエラー"));
    return true;
}

QStringList japaneseFontFamilies()
{
    // The layout was designed for the first; the others have close metrics:
    // the gothics a Linux desktop has, then those of a Windows without the
    // Japanese supplemental fonts.
    return {QStringLiteral("ＭＳ Ｐゴシック"),  QStringLiteral("MS PGothic"),
            QStringLiteral("IPAPGothic"),       QStringLiteral("IPAGothic"),
            QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
            QStringLiteral("Yu Gothic UI"),     QStringLiteral("Meiryo UI")};
}

void prepareApplication(QApplication &application)
{
    // The interface is Japanese whatever the locale, so Qt's own strings are too.
    auto *translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    QFont font = QApplication::font();
    font.setFamilies(japaneseFontFamilies());
    font.setPointSize(9);
    QApplication::setFont(font);
    installEditorBoxAccessibility();
}
