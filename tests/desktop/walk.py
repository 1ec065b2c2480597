#!/usr/bin/python3
"""The program driven as a user meets it, under a real X server: a fresh
installation, its windows found through the accessibility bus, keys and
clicks sent as the keyboard and mouse send them.

  walk.py PROGRAM FOLDER

The road: a user added in 系統密碼設定, "啟動密碼" switched on in 系統參數設定
and saved, the program left and started again, the login with the right
password, 系統參數設定 reached and the check switched off; a ticket added with
its service date typed as digits.  Exit status 0 when every step held.
Run under xvfb-run and dbus-run-session (see run_walk.sh)."""
import os
import subprocess
import sys
import time

import pyatspi

R = pyatspi.Registry
pyatspi.setTimeout(1500, 15000)
PROGRAM, FOLDER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


def fail(why):
    print('FAILED:', why)
    raise SystemExit(1)


def app():
    d = R.getDesktop(0)
    for i in range(d.childCount):
        a = d.getChildAtIndex(i)
        if a is not None and a.name == 'qzcrm':
            return a
    return None


def walk(a, depth=0):
    yield a
    if depth > 25:
        return
    try:
        n = a.childCount
    except Exception:
        return
    for i in range(n):
        try:
            c = a.getChildAtIndex(i)
        except Exception:
            continue
        if c is not None:
            yield from walk(c, depth + 1)


def find(root, role, name=None, contains=None, timeout=10.0, every=False):
    end = time.time() + timeout
    while True:
        found = []
        for a in walk(root):
            try:
                if a.getRoleName() != role:
                    continue
                if name is not None and a.name != name:
                    continue
                if contains is not None and contains not in (a.name or ''):
                    continue
            except Exception:
                continue
            found.append(a)
        if found or time.time() > end:
            break
        time.sleep(0.2)
    if every:
        return found
    if not found:
        fail(f'no {role} {name or contains or ""}')
    return found[0]


def window(role, name=None, contains=None, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        a = app()
        if a is not None:
            for i in range(a.childCount):
                w = a.getChildAtIndex(i)
                try:
                    if w is not None and w.getRoleName() == role and (name is None or w.name == name) and \
                            (contains is None or contains in (w.name or '')):
                        return w
                except Exception:
                    pass
        time.sleep(0.2)
    fail(f'no window {role} {name or contains or ""}')


def act(a, settle=0.6):
    # An action that opens a modal window answers only when it closes: the
    # missing answer is taken as done.
    try:
        a.queryAction().doAction(0)
    except Exception as e:
        if 'reply' not in str(e):
            raise
    time.sleep(settle)


def xdo(*args):
    subprocess.run(['xdotool', *args], check=True)
    time.sleep(0.2)


def key(*names):
    xdo('key', '--delay', '60', *names)


def typed(s):
    xdo('type', '--delay', '50', s)


def click(a):
    x, y, w, h = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdo('mousemove', str(x + w // 2), str(y + h // 2))
    xdo('click', '1')
    time.sleep(0.2)


def fill(box, s):
    """A click into the box and `s` typed there."""
    click(box)
    typed(s)


def text(a):
    return a.queryText().getText(0, -1)


def answer(contains_text, button):
    box = window('alert')
    said = ' '.join(l.name for l in find(box, 'label', every=True, timeout=1))
    if contains_text not in said:
        fail(f'the box says "{said}", not "{contains_text}"')
    act(find(box, 'push button', contains=button))


def start():
    env = dict(os.environ, QT_ACCESSIBILITY='1', QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
    log = open(FOLDER + '.log', 'a')
    p = subprocess.Popen([PROGRAM], cwd=FOLDER, env=env, stdout=log, stderr=log)
    end = time.time() + 30
    while time.time() < end and (app() is None or app().childCount == 0):
        if p.poll() is not None:
            log.close()
            fail(f'the program ended at start ({p.returncode}): ' + open(FOLDER + '.log').read()[-2000:])
        time.sleep(0.3)
    return p


def leave(p):
    frame = window('frame')
    act(find(frame, 'menu item', '結束系統作業'), settle=0.2)
    try:
        p.wait(timeout=15)
    except subprocess.TimeoutExpired:
        p.kill()
        fail('the program did not end at 結束系統作業')


def settings_password(on):
    act(find(window('frame'), 'menu item', '系統參數設定'), settle=1)
    form = window('dialog', '系統參數設定處理')
    click(find(form, 'radio button', '啟動密碼' if on else '不使用'))
    # The save button is the picture button named by its caption.
    act(find(form, 'push button', '確定'))
    answer('系統參數更新完成', '確定')


def main():
    os.makedirs(FOLDER, exist_ok=True)
    p = start()

    # A user with a password.
    act(find(window('frame'), 'menu item', '系統密碼設定'), settle=1)
    users = window('dialog', '系統權限設定')
    act(find(users, 'push button', '新增A'), settle=1.5)
    boxes = find(users, 'text', every=True)
    fill(boxes[0], 'u1')
    key('Tab')
    typed('Amy')
    fill(find(users, 'password text'), 'pw123')
    act(find(users, 'push button', '存檔S'), settle=1)
    answer('存檔完畢', '否')
    act(find(users, 'push button', '離開C'))

    settings_password(True)
    # The menu stays usable in the run that switched the check on.
    if not find(window('frame'), 'menu item', '系統參數設定').getState().contains(pyatspi.STATE_ENABLED):
        fail('系統參數設定 went grey after the check was switched on')
    leave(p)

    # Started again: the login, with the right password.
    p = start()
    login = window('dialog', contains='系統登入處理')
    fill(find(login, 'text'), 'u1')
    fill(find(login, 'password text'), 'pw123')
    act(find(login, 'push button', '進入系統'), settle=1.5)
    for w in find(app(), 'alert', every=True, timeout=0.5):
        fail('login refused: ' + ' '.join(l.name for l in find(w, 'label', every=True, timeout=1)))
    settings_password(False)

    # A ticket with its service date typed as digits after a click.
    act(find(window('frame'), 'menu item', '客服記錄管理系統'), settle=1.5)
    tickets = window('dialog', '客服記錄管理系統')
    act(find(tickets, 'push button', '新增A'), settle=1)
    boxes = find(tickets, 'text', every=True)
    fill(boxes[0], 'T001')
    fill(boxes[1], '20261225')
    key('Tab')
    if text(boxes[1]) != '2026.12.25':
        fail(f'the service date box shows "{text(boxes[1])}"')
    act(find(tickets, 'push button', '存檔S'), settle=1)
    answer('存檔完成', '否')
    act(find(tickets, 'push button', '首筆I'))
    if text(boxes[0]).strip() != 'T001' or text(boxes[1]) != '2026.12.25':
        fail(f'the stored ticket shows "{text(boxes[0])}" "{text(boxes[1])}"')
    act(find(tickets, 'push button', '離開C'))
    leave(p)
    print('walk held')


if __name__ == '__main__':
    main()
