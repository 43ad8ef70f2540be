#!/usr/bin/env python3
"""Runs the cases of tools/editbox-cases.tsv on the Windows text box (editref.exe
under Wine, in Xvfb with openbox, driven by xdotool) and prints, for each case,
what the table expects, what Wine's box did and what our box did.

Our box's results come from tst_editorcases run with EDITBOX_CASES_REPORT.

    python3 tools/editref/compare.py [--build build] [--cases tools/editbox-cases.tsv]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WINE = '/usr/lib/wine/wine64'
ROW = 7  # from a row's top to the middle of its glyphs, in pixels


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            e = text[i + 1]
            i += 2
            if e == 'u':
                out.append(chr(int(text[i:i + 4], 16)))
                i += 4
            else:
                out.append({'r': '\r', 'n': '\n', 't': '\t'}.get(e, e))
        else:
            out.append(c)
            i += 1
    # \uXXXX pairs of surrogates become the one character they stand for.
    return ''.join(out).encode('utf-16-le', 'surrogatepass').decode('utf-16-le')


def escape(text):
    return (text.replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')
            .replace('\t', '\\t'))


def read_cases(path):
    cases = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            fields = line.split('\t')
            fields += [''] * (7 - len(fields))
            name, text, start, actions, expected, after, note = fields[:7]
            cases.append(dict(name=name, text=text, start=start, actions=actions.split(),
                              expected=expected, after=after, note=note))
    return cases


class Reference:
    def __init__(self, work, env):
        self.work = work
        self.env = env
        self.sequence = 0

    def ask(self, lines):
        self.sequence += 1
        temp = os.path.join(self.work, 'cmd.tmp')
        with open(temp, 'w', encoding='utf-8') as f:
            f.write('seq %d\n' % self.sequence + ''.join(l + '\n' for l in lines))
        os.replace(temp, os.path.join(self.work, 'cmd.txt'))
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                with open(os.path.join(self.work, 'out.txt'), encoding='utf-8') as f:
                    answer = f.read()
                if answer.startswith('seq %d\n' % self.sequence):
                    return answer
            except (FileNotFoundError, UnicodeDecodeError):
                pass
            time.sleep(0.03)
        raise RuntimeError('the reference did not answer')

    def state(self):
        answer = self.ask(['dump'])
        result = {}
        for line in answer.splitlines():
            key, _, value = line.partition(' ')
            result[key] = value
        anchor, caret = result['sel'].split()
        return int(anchor), int(caret), unescape(result['text'])

    def points(self, length):
        answer = self.ask(['pos ' + ' '.join(str(i) for i in range(length + 1))])
        line = [l for l in answer.splitlines() if l.startswith('pos')][0]
        points = {}
        for item in line.split()[1:]:
            p, xy = item.split(':')
            x, y = xy.split(',')
            points[int(p)] = (int(x), int(y))
        return points

    def xdotool(self, *args):
        subprocess.run(['xdotool', *args], env=self.env, check=True)


def click_point(points, place):
    """'5R': the right half of character 5; '5L' its left half."""
    side = place[-1]
    index = int(place[:-1])
    x, y = points[index]
    nx, ny = points.get(index + 1, (x + 8, y))
    if ny != y:
        nx = x + 8
    fraction = 0.75 if side == 'R' else 0.25
    return str(int(x + (nx - x) * fraction)), str(y + ROW)


def run_case(reference, case):
    text = unescape(case['text'])
    start = case['start'].split(':')
    anchor, caret = (start[0], start[-1])
    reference.ask(['text ' + escape(text), 'sel %s %s' % (anchor, caret)])
    points = reference.points(len(text.encode('utf-16-le')) // 2)  # the box counts UTF-16 units
    results = []
    for action in case['actions']:
        kind, _, argument = action.partition(':')
        if kind == 'key':
            reference.xdotool('key', '--delay', '30', argument)
        elif kind == 'type':
            reference.xdotool('type', '--delay', '30', unescape(argument))
        elif kind == 'dbl':
            x, y = click_point(points, argument)
            reference.xdotool('mousemove', x, y, 'click', '--repeat', '2', '--delay', '80', '1')
        elif kind == 'dbldrag':
            first, second = argument.split(':')
            x, y = click_point(points, first)
            x2, y2 = click_point(points, second)
            reference.xdotool('mousemove', x, y, 'click', '1', 'sleep', '0.08', 'mousedown', '1',
                              'sleep', '0.1', 'mousemove', x2, y2, 'sleep', '0.2', 'mouseup', '1')
        elif kind == 'click':
            x, y = click_point(points, argument)
            reference.xdotool('mousemove', x, y, 'click', '1')
            time.sleep(0.6)  # no double click with the next one
        else:
            raise ValueError('unknown action ' + action)
        time.sleep(0.1)
        a, c, t = reference.state()
        results.append((a, c, t))
    return results


def describe(results, start_text):
    steps = ' '.join(str(c) if a == c else '%d:%d' % (a, c) for a, c, _ in results)
    final = results[-1][2] if results else start_text
    return steps, ('=' if final == start_text else escape(final))


def ours(build, cases_path):
    program = os.path.join(build, 'tests', 'tst_editorcases')
    if not os.path.exists(program):
        return {}
    report = tempfile.NamedTemporaryFile(delete=False, suffix='.tsv')
    report.close()
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', EDITBOX_CASES_REPORT=report.name,
               EDITBOX_CASES=cases_path)
    subprocess.run([program], env=env,
                   stdout=subprocess.DEVNULL)
    got = {}
    with open(report.name, encoding='utf-8') as f:
        for line in f:
            name, steps, after = (line.rstrip('\n').split('\t') + ['', ''])[:3]
            got[name] = (steps, after)
    os.unlink(report.name)
    return got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--cases', default=os.path.join(ROOT, 'tools', 'editbox-cases.tsv'))
    parser.add_argument('--display', default=':%d' % (100 + os.getpid() % 800))
    args = parser.parse_args()
    if not os.path.exists(WINE) or not shutil.which('x86_64-w64-mingw32-gcc-posix'):
        print('Wine or mingw-w64 is missing: nothing compared')
        return 77
    cases = read_cases(args.cases)
    work = tempfile.mkdtemp(prefix='editref-')
    exe = os.path.join(work, 'editref.exe')
    subprocess.run(['x86_64-w64-mingw32-gcc-posix', '-O2', '-municode', '-mwindows',
                    os.path.join(HERE, 'editref.c'), '-o', exe], check=True)
    env = dict(os.environ, DISPLAY=args.display, WINEDEBUG='-all',
               WINEDLLOVERRIDES='mscoree,mshtml=',
               WINEPREFIX=os.environ.get('WINEPREFIX', os.path.join(work, 'prefix')))
    env.pop('WAYLAND_DISPLAY', None)
    children = []
    try:
        children.append(subprocess.Popen(['Xvfb', args.display, '-screen', '0', '1024x768x24',
                                          '-nolisten', 'tcp'], stderr=subprocess.DEVNULL))
        time.sleep(1)
        children.append(subprocess.Popen(['openbox'], env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL))
        if not os.path.exists(os.path.join(env['WINEPREFIX'], 'system.reg')):
            subprocess.run([WINE, 'wineboot', '--init'], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        windows_dir = 'Z:' + work.replace('/', '\\')
        children.append(subprocess.Popen([WINE, exe, windows_dir, '400', '300'], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        reference = Reference(work, env)
        reference.ask([])
        reference.xdotool('search', '--sync', '--name', '^editref$', 'windowactivate', '--sync')
        font = [l for l in reference.ask([]).splitlines() if l.startswith('font')][0][5:]
        print('reference font: %s' % font)
        mine = ours(args.build, args.cases)
        differences = 0
        print('case\texpected\twine\tours\tnote')
        for case in cases:
            steps, after = describe(run_case(reference, case), unescape(case['text']))
            wine = steps + ('' if after == '=' else ' | ' + after)
            expected = case['expected'] + ('' if case['after'] in ('', '=') else
                                           ' | ' + case['after'])
            got = mine.get(case['name'], ('?', '='))
            our = got[0] + ('' if got[1] == '=' else ' | ' + got[1])
            mark = '' if our == expected else '  <- ours differs'
            differences += our != expected
            print('%s\t%s\t%s\t%s\t%s%s' % (case['name'], expected, wine, our, case['note'], mark))
        return 1 if differences else 0
    finally:
        subprocess.run(['/usr/lib/wine/wineserver', '-k'], env=env)
        for child in reversed(children):
            child.terminate()
            child.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
