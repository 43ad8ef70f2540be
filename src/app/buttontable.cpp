/*
 * Holds the main window's buttons as constant rows and hands them out as a span.
 * Form1::createButtons walks the rows, makes a push button from each, and connects its click to
 * Form1::run with the row's command and snippet.
 */
#include "app/buttontable.h"

namespace
{
using enum Command;

// Row order drives the tab chain, which starts at the editor, whatever the places: Command1 comes
// first though its left is 4800. Rows other than Snippet leave the last field null, which
// createButtons turns into an empty string.
constexpr ButtonEntry buttons[] = {
    {"Command1", u"改行", 4800, 120, 735, 855, Snippet, u"<br>"},
    {"Command2", u"基本タグ", 120, 120, 855, 375, BasicTags},
    {"Command3", u"右揃え", 3360, 120, 735, 375, Snippet, u"<div align = \"right\"></div>"},
    {"Command4", u"左揃え", 1800, 120, 735, 375, Snippet, u"<div align = \"left\"></div>"},
    {"Command5", u"中央揃え", 2520, 120, 855, 375, Snippet, u"<div align=\"center\"></div>"},
    {"Command6", u"段落", 960, 120, 735, 375, Snippet, u"<p>"},
    {"Command7", u"太字", 5520, 600, 495, 375, Snippet, u"<b></b>"},
    {"Command8", u"斜体", 6000, 600, 495, 375, Snippet, u"<i></i>"},
    {"Command9", u"下線", 6480, 600, 495, 375, Snippet, u"<u></u>"},
    {"Command10", u"リンク", 8280, 600, 615, 375, Snippet, u"<a href=\"\"></a>"},
    {"Command11", u"コメント", 7920, 120, 735, 375, Snippet, u"<!-- -->"},
    {"Command12", u"でか文字", 5520, 120, 855, 375, Snippet, u"<big></big>"},
    {"Command13", u"ミニ文字", 6360, 120, 855, 375, Snippet, u"<small></small>"},
    {"Command14", u"罫線", 4200, 120, 495, 375, Snippet, u"<hr>"},
    {"Command15", u"新規作成", 0, 600, 855, 375, New},
    {"Command16", u"開く", 840, 600, 615, 375, Open},
    {"Command17", u"保存", 1440, 600, 615, 375, SaveHtmlFirst},
    {"Command18", u"切り取り", 2160, 600, 855, 375, Cut},
    {"Command19", u"コピー", 3000, 600, 615, 375, Copy},
    {"Command20", u"貼り付け", 3600, 600, 855, 375, Paste},
    {"Command21", u"打ち消し線", 9000, 600, 975, 375, Snippet, u"<s></s>"},
    {"Command22", u"上付け", 8760, 120, 735, 375, Snippet, u"<sup></sup>"},
    {"Command23", u"下付け", 9480, 120, 735, 375, Snippet, u"<sub></sub>"},
    {"Command24", u"画像", 7320, 120, 495, 375, Snippet, u"<img src=\"\">"},
    {"Command25", u"表の挿入", 7080, 600, 1095, 375, InsertTable},
};
} // namespace

// The array has static storage, so the span stays valid throughout the run.
std::span<const ButtonEntry> mainWindowButtons()
{
    return buttons;
}
