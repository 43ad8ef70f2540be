#!/usr/bin/python3
"""A screen reader's view of the editor box: a pyatspi client in its own
process, over the AT-SPI bus, against atspi_probe. Run by run_with_atspi.sh.
Exits 0 when everything a reader needs came through, 1 when not, 77 when
pyatspi is missing."""
import subprocess
import sys
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    print('pyatspi is missing')
    sys.exit(77)

PARAGRAPH = 'word ' * 400
TEXT = 'first\r\n' + PARAGRAPH + '\r\nこれは 日本語の<b>本</b>'
# As a Linux reader reads it, and counts its offsets: LF line ends.
READ = TEXT.replace('\r\n', '\n')
failures = []
heard = []


def check(what, got, expected):
    if got != expected:
        failures.append('%s: got %r, expected %r' % (what, got, expected))
    print('%-40s %s' % (what, 'ok' if got == expected else 'FAILED %r' % (got,)))


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def on_event(event):
    if event.source is not None and event.source.name == 'editor':
        heard.append((event.type, event.detail1, event.detail2,
                      event.any_data if isinstance(event.any_data, str) else None))


def find_editor(name, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                found = pyatspi.findDescendant(app, lambda o: o.name == 'editor')
                if found is not None:
                    return found
        pump(0.2)
    return None


class Probe:
    def __init__(self, program, text, qts=False):
        escaped = text.replace('\r', '\\r').replace('\n', '\\n')
        self.process = subprocess.Popen([program] + (['--qt'] if qts else []) + [escaped],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.process.stdout.readline()
        self.editor = find_editor('atspi_probe_%d' % self.process.pid)
        if self.editor is None:
            raise RuntimeError('the editor never appeared on the bus')
        self.text = self.editor.queryText()

    def send(self, command):
        self.process.stdin.write(command + '\n')
        self.process.stdin.flush()
        self.process.stdout.readline()
        pump(0.4)

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)


def text_events():
    return [h for h in heard if h[0].startswith('object:text-changed')]


# The same edits on our box and on QPlainTextEdit, the reference for what a
# Linux reader hears, a line break among them.
EDITS = ['key Backspace', 'select 0 2', 'type X', 'key Delete', 'key Right shift',
         'key Left', 'select 6 6', 'type Y', 'select 6 6', 'key Backspace']


def heard_while_editing(program, qts):
    probe = Probe(program, 'abc def\r\nghi', qts)
    try:
        probe.send('select 11 11')
        heard.clear()
        for command in EDITS:
            probe.send(command)
        # QPlainTextEdit tells a deletion's length with blanks for its text.
        return [(h[0], h[1], h[2]) for h in heard]
    finally:
        probe.close()


def main():
    program = sys.argv[1]
    pyatspi.Registry.registerEventListener(
        on_event, 'object:text-changed', 'object:text-selection-changed')
    pump(0.5)
    probe = Probe(program, TEXT)
    try:
        text = probe.text
        check('the text', text.getText(0, -1), READ)
        probe.send('select 0 %d' % (READ.index('これ') + 1))
        check('the caret after two line breaks', text.caretOffset, READ.index('これ') + 1)
        # Lines are the rows on screen, without their line break.
        line, start, end = text.getTextAtOffset(2, pyatspi.TEXT_BOUNDARY_LINE_START)
        check('line at 2', (line, start, end), ('first', 0, 5))
        line, start, end = text.getTextAtOffset(20, pyatspi.TEXT_BOUNDARY_LINE_START)
        check('line at 20 is a row', (start, 6 < end < 200, PARAGRAPH.startswith(line)),
              (6, True, True))
        word, start, end = text.getTextAtOffset(READ.index('日本語') + 1,
                                                pyatspi.TEXT_BOUNDARY_WORD_START)
        check('word at 本 of 日本語', word.strip(), '日本語')
        attributes, start, end = text.getAttributes(0)
        check('attributes of the whole text', ('family-name:' in str(attributes), start, end),
              (True, 0, len(READ)))

        # What a reader hears while the user edits, deleted text included.
        length = text.characterCount
        probe.send('select %d %d' % (length, length))
        heard.clear()
        probe.send('key Backspace')
        check('backspace', text_events(), [('object:text-changed:delete', length - 1, 1, '>')])
        heard.clear()
        probe.send('select 0 2')
        check('selection', [h[0] for h in heard], ['object:text-selection-changed'])
        heard.clear()
        probe.send('type X')
        check('typing over a selection', text_events(),
              [('object:text-changed:delete', 0, 2, 'fi'),
               ('object:text-changed:insert', 0, 1, 'X')])
        heard.clear()
        probe.send('key Delete')
        check('delete', text_events(), [('object:text-changed:delete', 1, 1, 'r')])
    finally:
        probe.close()

    ours = heard_while_editing(program, False)
    reference = heard_while_editing(program, True)
    print('QPlainTextEdit:', reference)
    check('the same events as QPlainTextEdit', ours, reference)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
