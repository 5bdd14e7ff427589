#!/usr/bin/python3
"""Reads the accessibility tree of a running program over AT-SPI, for the end-to-end tests.

    atspi_tree.py tree APPLICATION [SECONDS]
        Waits up to SECONDS (default 10) for the application to register, then prints its
        tree, one object per line: depth, role, name, value, description, states, extents
        (x,y,w,h on the screen), actions, separated by tabs; the depth is a number.
    atspi_tree.py events APPLICATION SECONDS READY_FILE
        Listens to focus, value, state, visibility and window events of the application for
        SECONDS, writing READY_FILE once it listens, and prints one line per event: type,
        role, name, value, detail1 (for a description change: the new description).

    atspi_tree.py text APPLICATION SECONDS_PER_CALL
        Asks every object of the application's tree that has a Text interface for the text at,
        before and after every offset from 0 to its length, for every boundary type, as a screen
        reader walking by character, word, sentence and line does. Prints one line per object,
        "object<TAB>role<TAB>name<TAB>length<TAB>calls<TAB>slowest milliseconds", then
        "slow<TAB>name<TAB>offset<TAB>call<TAB>milliseconds" for every call over SECONDS_PER_CALL
        or that failed (a frozen program stops answering: its calls time out), and for each
        object the word and sentence at its end as "end<TAB>name<TAB>word<TAB>sentence".
    atspi_tree.py selection APPLICATION NAME
        Prints the selected text of the object NAME as the Text interface's first selection
        gives it ("start<TAB>end<TAB>text"), and its parent's name and its index in it
        ("parent<TAB>name<TAB>index").

    atspi_tree.py act APPLICATION ROLE NAME ACTION
        Performs the action ACTION of the first object with this role and name; exit code 4
        when there is none.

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
            # A description change says what was announced: its text takes the detail's place.
            detail = (clean(source.get_description()) if "accessible-description" in event.type
                      else str(event.detail1))
            line = [event.type, clean(source.get_role_name()), clean(source.get_name()),
                    value_of(source), detail]
            print("\t".join(line), flush=True)
        except Exception as error:
            print("error\t%s" % clean(error), flush=True)

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:focused", "object:state-changed:checked",
                 "object:state-changed:showing", "object:state-changed:expanded",
                 "object:property-change:accessible-value",
                 "object:property-change:accessible-name", "object:children-changed",
                 "object:selection-changed", "object:property-change:accessible-description",
                 "window:create", "window:destroy", "window:activate", "window:deactivate",
                 "focus:"):
        listener.register(kind)
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    with open(ready_file, "w") as ready:
        ready.write("ready\n")
    loop.run()
    return 0


def all_objects(app):
    out = []

    def visit(acc, depth):
        if acc is None or depth > 12:
            return
        out.append(acc)
        for i in range(acc.get_child_count()):
            visit(acc.get_child_at_index(i), depth + 1)
    visit(app, 0)
    return out


BOUNDARIES = [("char", Atspi.TextBoundaryType.CHAR),
              ("word-start", Atspi.TextBoundaryType.WORD_START),
              ("word-end", Atspi.TextBoundaryType.WORD_END),
              ("sentence-start", Atspi.TextBoundaryType.SENTENCE_START),
              ("sentence-end", Atspi.TextBoundaryType.SENTENCE_END),
              ("line-start", Atspi.TextBoundaryType.LINE_START),
              ("line-end", Atspi.TextBoundaryType.LINE_END)]
def text_offsets(name, seconds_per_call):
    app = find_application(name, 10)
    if app is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 2
    # A call that takes longer than this counts as failed; a frozen program fails them all.
    Atspi.set_timeout(int(seconds_per_call * 1000) + 500, 10000)
    for acc in all_objects(app):
        try:
            text = acc.get_text_iface()
        except Exception:
            text = None
        if text is None:
            continue
        label = clean(acc.get_name())
        length = text.get_character_count()
        calls = 0
        slowest = 0.0
        for offset in range(0, length + 1):
            asks = []
            for kind, boundary in BOUNDARIES:
                asks.append(("at-" + kind, lambda o=offset, b=boundary: text.get_text_at_offset(o, b)))
                asks.append(("before-" + kind,
                             lambda o=offset, b=boundary: text.get_text_before_offset(o, b)))
                asks.append(("after-" + kind,
                             lambda o=offset, b=boundary: text.get_text_after_offset(o, b)))
            for kind, ask in asks:
                began = time.monotonic()
                failed = False
                try:
                    ask()
                except Exception:
                    failed = True
                took = (time.monotonic() - began) * 1000
                calls += 1
                slowest = max(slowest, took)
                if failed or took > seconds_per_call * 1000:
                    print("slow\t%s\t%d\t%s\t%d" % (label, offset, kind, took), flush=True)
        try:
            word = text.get_text_at_offset(length, Atspi.TextBoundaryType.WORD_START).content
            sentence = text.get_text_at_offset(length,
                                               Atspi.TextBoundaryType.SENTENCE_START).content
        except Exception:
            word = sentence = "<failed>"
        print("object\t%s\t%s\t%d\t%d\t%d" % (clean(acc.get_role_name()), label, length, calls,
                                               slowest), flush=True)
        print("end\t%s\t%s\t%s" % (label, clean(word), clean(sentence)), flush=True)
    return 0


def selection(name, target):
    app = find_application(name, 10)
    if app is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 2
    for acc in all_objects(app):
        if clean(acc.get_name()) != target:
            continue
        text = acc.get_text_iface()
        if text is not None and text.get_n_selections() > 0:
            span = text.get_selection(0)
            print("%d\t%d\t%s" % (span.start_offset, span.end_offset,
                                   clean(text.get_text(span.start_offset, span.end_offset))))
        else:
            print("-\t-\t-")
        parent = acc.get_parent()
        print("parent\t%s\t%d" % (clean(parent.get_name()) if parent is not None else "-",
                                   acc.get_index_in_parent()))
        return 0
    print("no object named %r" % target, file=sys.stderr)
    return 4


def act(name, role, target, action_name):
    app = find_application(name, 10)
    if app is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 2
    for acc in all_objects(app):
        if clean(acc.get_role_name()) != role or clean(acc.get_name()) != target:
            continue
        action = acc.get_action_iface()
        for i in range(action.get_n_actions() if action is not None else 0):
            if action.get_action_name(i) == action_name:
                action.do_action(i)
                return 0
    print("no %s %r with the action %r" % (role, target, action_name), file=sys.stderr)
    return 4


def main(argv):
    if len(argv) >= 3 and argv[1] == "tree":
        return tree(argv[2], float(argv[3]) if len(argv) > 3 else 10.0)
    if len(argv) == 5 and argv[1] == "events":
        return events(argv[2], float(argv[3]), argv[4])
    if len(argv) == 4 and argv[1] == "text":
        return text_offsets(argv[2], float(argv[3]))
    if len(argv) == 6 and argv[1] == "act":
        return act(argv[2], argv[3], argv[4], argv[5])
    if len(argv) == 4 and argv[1] == "selection":
        return selection(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
