#!/usr/bin/python3
"""Reads the accessibility tree of a running program over AT-SPI, for the end-to-end tests.

    atspi_tree.py tree APPLICATION [SECONDS]
        Waits up to SECONDS (default 10) for the application to register, then prints its
        tree, one object per line: depth, role, name, value, description, states, extents
        (x,y,w,h on the screen), actions, separated by tabs; the depth is a number.
    atspi_tree.py events APPLICATION SECONDS READY_FILE
        Listens to focus, value, state, visibility and window events of the application for
        SECONDS, writing READY_FILE once it listens, and prints one line per event: type,
        role, name, value, detail1.

Values: the Value interface's current value where there is one, else the text of the Text
interface, else "-". Every string has tabs and line breaks replaced by blanks. The exit code
is 0 on success, 2 when the application never appeared, 3 when pyatspi is missing.
"""
import sys
import time

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except Exception as error:  # pragma: no cover - the tests report it
    print("pyatspi/Atspi is not available: %s" % error, file=sys.stderr)
    sys.exit(3)


def clean(text):
    return " ".join(str(text if text is not None else "").split())


def find_application(name, seconds):
    deadline = time.monotonic() + seconds
    while True:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                # Read everything from the program itself: libatspi's cache of an application's
                # children is filled once and may miss windows that came later.
                app.set_cache_mask(Atspi.Cache.NONE)
                app.clear_cache()
                return app
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.2)


def value_of(acc):
    try:
        value = acc.get_value_iface()
        if value is not None:
            text = None
            try:
                text = value.get_text()
            except Exception:
                text = None
            if text:
                return clean(text)
            number = value.get_current_value()
            return ("%g" % number)
    except Exception:
        pass
    try:
        text = acc.get_text_iface()
        if text is not None:
            return clean(text.get_text(0, -1))
    except Exception:
        pass
    return "-"


def states_of(acc):
    names = []
    state_set = acc.get_state_set()
    for state in state_set.get_states():
        names.append(state.value_nick)
    return ",".join(sorted(names))


def extents_of(acc):
    try:
        component = acc.get_component_iface()
        if component is None:
            return "-"
        box = component.get_extents(Atspi.CoordType.SCREEN)
        return "%d,%d,%d,%d" % (box.x, box.y, box.width, box.height)
    except Exception:
        return "-"


def actions_of(acc):
    try:
        action = acc.get_action_iface()
        if action is None:
            return "-"
        names = [clean(action.get_action_name(i)) for i in range(action.get_n_actions())]
        return ",".join(names) if names else "-"
    except Exception:
        return "-"


def describe(acc):
    return [clean(acc.get_role_name()), clean(acc.get_name()), value_of(acc),
            clean(acc.get_description()), states_of(acc), extents_of(acc), actions_of(acc)]


def walk(acc, depth, out):
    if acc is None or depth > 12:
        return
    out.append("\t".join([str(depth)] + describe(acc)))
    for i in range(acc.get_child_count()):
        walk(acc.get_child_at_index(i), depth + 1, out)


def tree(name, seconds):
    app = find_application(name, seconds)
    if app is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 2
    out = []
    walk(app, 0, out)
    sys.stdout.write("\n".join(out) + "\n")
    return 0


def events(name, seconds, ready_file):
    app = find_application(name, 10)
    if app is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 2
    pid = app.get_process_id()

    def on_event(event):
        source = event.source
        try:
            if source is None or source.get_process_id() != pid:
                return
            line = [event.type, clean(source.get_role_name()), clean(source.get_name()),
                    value_of(source), str(event.detail1)]
            print("\t".join(line), flush=True)
        except Exception as error:
            print("error\t%s" % clean(error), flush=True)

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:focused", "object:state-changed:checked",
                 "object:state-changed:showing", "object:state-changed:expanded",
                 "object:property-change:accessible-value",
                 "object:property-change:accessible-name", "object:children-changed",
                 "object:selection-changed", "window:create", "window:destroy",
                 "focus:"):
        listener.register(kind)
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    with open(ready_file, "w") as ready:
        ready.write("ready\n")
    loop.run()
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "tree":
        return tree(argv[2], float(argv[3]) if len(argv) > 3 else 10.0)
    if len(argv) == 5 and argv[1] == "events":
        return events(argv[2], float(argv[3]), argv[4])
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
