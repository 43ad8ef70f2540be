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


def find_editor(timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == 'atspi_probe':
                found = pyatspi.findDescendant(app, lambda o: o.name == 'editor')
                if found is not None:
                    return found
        pump(0.2)
    return None


def main():
    probe = subprocess.Popen([sys.argv[1], TEXT.replace('\r', '\\r').replace('\n', '\\n')],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(command):
        probe.stdin.write(command + '\n')
        probe.stdin.flush()
        probe.stdout.readline()
        pump(0.4)

    try:
        probe.stdout.readline()
        editor = find_editor()
        if editor is None:
            print('the editor box never appeared on the bus')
            return 1
        text = editor.queryText()
        pyatspi.Registry.registerEventListener(
            on_event, 'object:text-changed', 'object:text-selection-changed')
        pump(0.5)

        # Lines are the rows on screen, without their line break.
        line, start, end = text.getTextAtOffset(2, pyatspi.TEXT_BOUNDARY_LINE_START)
        check('line at 2', (line, start, end), ('first', 0, 5))
        line, start, end = text.getTextAtOffset(20, pyatspi.TEXT_BOUNDARY_LINE_START)
        check('line at 20 is a row', (start, 7 < end < 200, PARAGRAPH.startswith(line)),
              (7, True, True))
        word, start, end = text.getTextAtOffset(TEXT.index('日本語') + 1,
                                             pyatspi.TEXT_BOUNDARY_WORD_START)
        check('word at 本 of 日本語', word.strip(), '日本語')
        attributes, start, end = text.getAttributes(0)
        check('attributes of the whole text', ('family-name:' in str(attributes), start, end),
              (True, 0, len(TEXT)))

        # What a reader hears while the user edits.
        length = text.characterCount
        send('select %d %d' % (length, length))
        heard.clear()
        send('key Backspace')
        check('backspace', [h for h in heard if h[0].startswith('object:text-changed')],
              [('object:text-changed:delete', length - 1, 1, '>')])
        heard.clear()
        send('select 0 2')
        check('selection', [h[0] for h in heard], ['object:text-selection-changed'])
        heard.clear()
        send('type X')
        check('typing over a selection', [h for h in heard if h[0].startswith('object:text-ch')],
              [('object:text-changed:delete', 0, 2, 'fi'),
               ('object:text-changed:insert', 0, 1, 'X')])
        heard.clear()
        send('key Delete')
        check('delete', [h for h in heard if h[0].startswith('object:text-changed')],
              [('object:text-changed:delete', 1, 1, 'r')])
    finally:
        probe.stdin.close()
        probe.wait(10)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
