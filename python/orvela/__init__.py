"""Orvela from Python: the suite's message reader and controls, called late bound.

    >>> import orvela
    >>> with orvela.Dispatch("Orvela.Message") as m:
    ...     m.Open("samples/01-trip-plans.eml"), m.GetHeader("Subject")

`Dispatch` creates any registered class by ProgID or class id and returns an `Object` whose
attributes are the members of its type information: methods take positional and named arguments
(optional ones may be left out), properties read and write as attributes (indexed ones through
`obj.Member(index)` and `obj.SetMember(index, value)`), and by-reference values come back after
the result as a tuple. Names are case-insensitive, as the objects' own dispatch matches them.
`help(obj)` and `dir(obj)` list an object's members with their help strings. An object that has a
`Close` method (a message) is a context manager that calls it on leaving the block.

Values convert both ways: None, bool, int, float, str, datetime (a DATE holds about a
microsecond; an aware datetime is taken as local time), bytes, lists and tuples, and objects.

A failing call raises `orvela.Error`, which carries the status, its name, the member called, the
callee's description and source, and the argument a failure names; it pickles and copies, so it
crosses process pools. Mistakes in the call itself (an unknown parameter, a value of no automation
type) raise TypeError or ValueError before anything is called; `bool()` of a method that was not
called raises TypeError ("IsText is a method: call it").

`orvela.constants(obj)` gives the enumeration members of an object's type library by name, and
`orvela.constants.<Library>` those of any registered library (`orvela.constants.Orvela`).

`HeadlessHost` places controls by ProgID and drives them as a form would, without a display: their
events reach Python handlers, their message boxes and file dialogs are answered by script. A control
created with `Dispatch` instead raises `Error`: a control needs a host.

Calls release the interpreter's lock while the native code runs (opening, reading, extracting,
invoking), so threads that each use their own objects run at the same time; calls from two
threads into one object take turns. A host and its controls belong to the thread that uses them.
"""

from __future__ import annotations

import json as _json

from . import _native

_fold = _native.fold_case

__all__ = ["Dispatch", "Error", "HeadlessHost", "Control", "Event", "Object", "constants",
           "status_name"]

DISPATCH_METHOD = 1
DISPATCH_PROPERTYGET = 2
DISPATCH_PROPERTYPUT = 4
DISPATCH_PROPERTYPUTREF = 8


def status_name(status: int) -> str:
    """The name of a status code, "CTL_E_53" style for a run-time error number, else hex."""
    return _native.status_name(status & 0xFFFFFFFF)


class Error(Exception):
    """A failure status of an automation call.

    `status` the code, `name` its name ("DISP_E_TYPEMISMATCH", "CTL_E_53"), `member` what was
    called, `description` the callee's own text (when it left one), `source` where the failure
    arose (as the callee named it; the ProgID for a failed `Dispatch`), `argument_index` the
    position of the argument the failure names (from 0; None for none) and `argument` that
    parameter's name. `number` is the run-time error number. `args` holds the readable text.
    """

    def __init__(self, status: int, member: str = "", description: str = "", source: str = "",
                 argument_index: int | None = None, argument: str | None = None):
        self.status = status & 0xFFFFFFFF
        self.name = status_name(self.status)
        self.member = member
        self.description = description
        self.source = source
        self.argument_index = argument_index
        self.argument = argument
        text = "%s failed: %s (0x%08X)" % (member or "call", self.name, self.status)
        if argument is not None:
            text += " in argument %r" % argument
        elif argument_index is not None:
            text += " in argument %d" % (argument_index + 1)
        if description:
            text += ": " + description
        super().__init__(text)

    def __reduce__(self):
        # Rebuilt from every field, so that it crosses processes (a pool's worker) and copies.
        return (type(self), (self.status, self.member, self.description, self.source,
                             self.argument_index, self.argument))

    @property
    def number(self) -> int:
        """The run-time error number (53 for 0x800A0035), else the status itself."""
        if self.status & 0xFFFF0000 == 0x800A0000:
            return self.status & 0xFFFF
        return self.status


_FAILED = 0x80000000


class _Member:
    __slots__ = ("name", "help", "dispid", "get", "put", "putref", "method")

    def __init__(self, name):
        self.name = name
        self.help = ""
        self.dispid = None
        self.get = self.put = self.putref = self.method = None


def _members_of(native):
    description = native.describe()
    members = {}
    if description is None:
        return None, members
    for m in description["members"]:
        entry = members.setdefault(_fold(m["name"]), _Member(m["name"]))
        entry.dispid = m["dispid"]
        if m["help"]:
            entry.help = m["help"]
        slot = {1: "method", 2: "get", 4: "put", 8: "putref"}[m["kind"]]
        setattr(entry, slot, m)
    return description, members


def _call(native, member_name, member, kind, args, kwargs):
    """Calls one member: arguments by position and by name, optional ones left out."""
    params = member["params"]
    values = list(args)
    if len(values) > len(params):
        raise TypeError("%s takes at most %d arguments (%d given)"
                        % (member_name, len(params), len(values)))
    given = [True] * len(values)
    for key, value in kwargs.items():
        for i, p in enumerate(params):
            if _fold(p["name"]) == _fold(key):
                break
        else:
            raise TypeError("%s has no parameter %r" % (member_name, key))
        while len(values) <= i:
            values.append(None)
            given.append(False)
        if given[i]:
            raise TypeError("%s got two values for %r" % (member_name, p["name"]))
        values[i] = value
        given[i] = True
    # By-reference parameters after the given arguments still receive their values back.
    last_byref = max((i for i, p in enumerate(params) if p["byref"]), default=-1)
    while len(values) <= last_byref:
        i = len(values)
        values.append(None)
        given.append(bool(params[i]["byref"]))
    missing = []
    for i, was_given in enumerate(given):
        if not was_given:
            if not params[i]["optional"]:
                raise TypeError("%s needs its argument %r" % (member_name, params[i]["name"]))
            missing.append(i)
    for i in range(len(values), len(params)):
        if not params[i]["optional"]:
            raise TypeError("%s needs its argument %r" % (member_name, params[i]["name"]))
    byref = [(i, params[i]["vt"]) for i in range(len(values))
             if params[i]["byref"] and i not in missing]
    names = [p["name"] for p in params[:len(values)]]
    status, result, outs, description, argument, source = native.invoke(
        member["dispid"], kind, values, missing, byref, names)
    if status & _FAILED:
        raise Error(status, member_name, description, source, argument,
                    params[argument]["name"] if argument is not None and argument < len(params)
                    else None)
    if byref:
        return (result, *outs)
    return result


class _Callable:
    """A method or indexed property of an object, not yet called."""

    def __init__(self, obj, member, entry, kind, what):
        self._object = obj
        self._member = member
        self._entry = entry
        self._kind = kind
        self._what = what
        self.__name__ = member.name
        self.__doc__ = member.help

    def __call__(self, *args, **kwargs):
        return _call(self._object._oleobj_, self._member.name, self._entry, self._kind, args,
                     kwargs)

    def __bool__(self):
        # `if part.IsText:` would always be true: the slip is caught instead.
        raise TypeError("%s is %s: call it" % (self._member.name, self._what))

    def __repr__(self):
        return "<%s %s of %r>" % (self._what.split()[-1], self._member.name, self._object)


class Object:
    """An automation object reached late bound through its type information."""

    def __init__(self, native):
        object.__setattr__(self, "_oleobj_", native)
        description, members = _members_of(native)
        object.__setattr__(self, "_description", description)
        object.__setattr__(self, "_members", members)

    # ---- attribute access ----
    def _member(self, name):
        member = self._members.get(_fold(name))
        if member is None:
            type_name = self._description["name"] if self._description else "object"
            raise AttributeError("%s has no member %r" % (type_name, name))
        return member

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        if _fold(name[:3]) == "set" and _fold(name[3:]) in self._members \
                and _fold(name) not in self._members:
            member = self._members[_fold(name[3:])]
            if member.put is not None:
                put = member.put

                def setter(*args, **kwargs):
                    _call(self._oleobj_, member.name, put, DISPATCH_PROPERTYPUT, args, kwargs)
                return setter
        member = self._member(name)
        if member.method is not None:
            return _Callable(self, member, member.method, DISPATCH_METHOD, "a method")
        if member.get is not None:
            if member.get["params"]:
                return _Callable(self, member, member.get, DISPATCH_PROPERTYGET,
                                 "an indexed property")
            return _call(self._oleobj_, member.name, member.get, DISPATCH_PROPERTYGET, (), {})
        raise AttributeError("%s is a write-only property" % member.name)

    def __setattr__(self, name, value):
        member = self._member(name)
        put = member.put or member.putref
        if put is None:
            raise AttributeError("%s is a read-only property" % member.name)
        kind = DISPATCH_PROPERTYPUT if member.put is not None else DISPATCH_PROPERTYPUTREF
        _call(self._oleobj_, member.name, put, kind, (value,), {})

    def __dir__(self):
        return sorted(m.name for m in self._members.values())

    def __eq__(self, other):
        return isinstance(other, Object) and self._oleobj_.same(other._oleobj_)

    def __hash__(self):
        # Equal objects share their identity (IUnknown), so they hash alike.
        return hash(self._oleobj_.identity())

    def __repr__(self):
        name = self._description["name"] if self._description else "object"
        return "<orvela.Object %s>" % name

    # ---- a context manager when the object has a Close method ----
    def __enter__(self):
        member = self._members.get("close")
        if member is None or member.method is None:
            type_name = self._description["name"] if self._description else "object"
            raise TypeError("%s has no Close method: it is not a context manager" % type_name)
        return self

    def __exit__(self, *exc):
        _call(self._oleobj_, "Close", self._members["close"].method, DISPATCH_METHOD, (), {})
        return False

    @property
    def __doc__(self):  # help(obj) lists the members with their help strings
        if not self._description:
            return "An automation object without type information."
        lines = [self._description["name"] + (": " + self._description["help"]
                                              if self._description["help"] else ""), ""]
        for member in sorted(self._members.values(), key=lambda m: _fold(m.name)):
            kinds = []
            if member.method is not None:
                signature = ", ".join(p["name"] + ("=..." if p["optional"] else "")
                                      for p in member.method["params"])
                kinds.append("method(%s)" % signature)
            if member.get is not None:
                kinds.append("get")
            if member.put is not None or member.putref is not None:
                kinds.append("put")
            lines.append("%s [%s] %s" % (member.name, ", ".join(kinds), member.help))
        return "\n".join(lines)


def _wrap(native):
    return Object(native) if native.has_dispatch() else native


_native.set_object_factory(_wrap)


def Dispatch(prog_id: str) -> Object:
    """Creates an object of a registered class by ProgID ("Orvela.Message") or braced class id.

    A control is refused (it needs a host): place it with `HeadlessHost().place(prog_id)`."""
    status, native, reason = _native.create(prog_id)
    if status & _FAILED:
        raise Error(status, "Dispatch(%r)" % prog_id, reason, prog_id)
    return _wrap(native)


class _Constants:
    """The enumeration members of one type library by name (case-insensitive); `enums` holds them
    per enumeration."""

    def __init__(self, enumerations, name="type library"):
        self._name = name
        self._by_name = {}
        self.enums = {}
        for enum_name, values in enumerations.items():
            self.enums[enum_name] = dict(values)
            for member, value in values.items():
                self._by_name[_fold(member)] = value

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        try:
            return self._by_name[_fold(name)]
        except KeyError:
            raise AttributeError("%s has no constant %r" % (self._name, name)) from None

    def __dir__(self):
        return sorted(name for values in self.enums.values() for name in values)

    def __repr__(self):
        return "<orvela constants of %s>" % self._name


class _Libraries:
    """`constants(obj)`: the constants of an object's type library. `constants.Orvela`: those of
    a registered type library by its name, with or without a trailing "Lib", case-insensitive."""

    def __call__(self, obj: Object) -> _Constants:
        return _Constants(obj._oleobj_.enumerations(), repr(obj))

    def _libraries(self):
        # Read afresh each time: a library registered meanwhile is found.
        found = {}
        for name, enumerations in _native.type_libraries().items():
            found.setdefault(_fold(name), (name, enumerations))
            if _fold(name).endswith("lib") and len(name) > 3:
                found.setdefault(_fold(name[:-3]), (name, enumerations))
        return found

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        entry = self._libraries().get(_fold(name))
        if entry is None:
            raise AttributeError("no registered type library %r" % name)
        return _Constants(entry[1], entry[0])

    def __dir__(self):
        return sorted({name for name, _ in self._libraries().values()})

    def __repr__(self):
        return "<orvela.constants: the constants of registered type libraries>"


constants = _Libraries()


# ---- hosting ----------------------------------------------------------------------------------

class Event:
    """The arguments of one raised event, by their declared names; assigning to one changes a
    by-reference argument as the control sees it."""

    def __init__(self, name, names, values):
        object.__setattr__(self, "name", name)
        object.__setattr__(self, "_names", [_fold(n) for n in names])
        object.__setattr__(self, "_declared", list(names))
        object.__setattr__(self, "values", values)

    def __getattr__(self, key):
        try:
            return self.values[self._names.index(_fold(key))]
        except ValueError:
            raise AttributeError("event %s has no argument %r" % (self.name, key)) from None

    def __setattr__(self, key, value):
        try:
            self.values[self._names.index(_fold(key))] = value
        except ValueError:
            raise AttributeError("event %s has no argument %r" % (self.name, key)) from None

    def __getitem__(self, key):
        return getattr(self, key) if isinstance(key, str) else self.values[key]

    def __setitem__(self, key, value):
        if isinstance(key, str):
            setattr(self, key, value)
        else:
            self.values[key] = value

    def as_dict(self):
        return dict(zip(self._declared, self.values))

    def __repr__(self):
        return "<Event %s %r>" % (self.name, self.as_dict())


class Control:
    """A control placed on a headless host: its dispatch object, events, elements and store."""

    def __init__(self, native):
        self._native = native
        self.object = native.object
        self._events = native.object._oleobj_.events() if isinstance(native.object, Object) \
            else {}

    @property
    def name(self):
        return self._native.name

    def __getattr__(self, name):
        # Members of the control itself read straight through.
        return getattr(self.object, name)

    def __setattr__(self, name, value):
        if name.startswith("_") or name == "object":
            object.__setattr__(self, name, value)
        else:
            setattr(self.object, name, value)

    def on(self, event: str, handler):
        """Calls handler(Event) whenever the control raises `event` (case-insensitive)."""
        for name, (dispid, names) in self._events.items():
            if _fold(name) == _fold(event):
                break
        else:
            raise AttributeError("%s raises no event %r" % (self._native.name, event))

        def deliver(values):
            e = Event(name, names, list(values))
            handler(e)
            return e.values
        self._native.on(dispid, deliver)

    @property
    def events(self):
        """The names of the events the control declares."""
        return sorted(self._events)

    def elements(self):
        return self._native.elements()

    def element(self, name, index=-1):
        return self._native.element(name, index)

    def drawing(self, name="", index=-1):
        """(width, height, rows of 0x00BBGGRR colours) of a picture box or of the surface."""
        return self._native.drawing(name, index)

    def click(self, name, index=-1):
        self._native.click(name, index)

    def type(self, name, text, index=-1):
        self._native.type(name, index, text)

    def mouse_down(self, button=1, shift=0, x=0.0, y=0.0):
        self._native.mouse_down(button, shift, x, y)

    def place(self, left, top, width, height):
        self._native.place(left, top, width, height)

    def save(self) -> dict:
        """The control's stored properties after it wrote them (values at their defaults are
        left out)."""
        return _json.loads(self._native.save())

    @property
    def lifecycle(self):
        return self._native.lifecycle()

    def remove(self):
        self._native.remove()


class HeadlessHost:
    """A form without a display: places controls, answers their message boxes, runs posted work.
    A context manager that closes the host; a closed host raises ValueError("host is closed").
    A host and its controls are used from one thread."""

    def __init__(self):
        self._native = _native.NativeHost()
        self._counts = {}

    def place(self, prog_id: str, name: str | None = None, stored: dict | None = None,
              place=(0, 0, 0, 0)) -> Control:
        """Places a control of a registered class; `stored` are properties as saved (the control
        then loads them), otherwise it starts as newly placed. Named like a form names it
        (Counter1) unless a name is given."""
        if name is None:
            base = prog_id.rsplit(".", 1)[-1]
            self._counts[base] = self._counts.get(base, 0) + 1
            name = "%s%d" % (base, self._counts[base])
        text = None if stored is None else _json.dumps(stored)
        return Control(self._native.place(prog_id, name, text, list(place)))

    def answer(self, button: int):
        """The button the next message box returns (1 OK, 2 Cancel, 6 Yes, 7 No)."""
        self._native.answer(button)

    def choose_file(self, path: str):
        """The file the next open-file dialog returns (without one it returns "", cancelled)."""
        self._native.choose_file(path)

    @property
    def message_boxes(self):
        return self._native.message_boxes()

    @property
    def errors(self):
        """Errors that reached the host's default handling."""
        return self._native.reports()

    def process_messages(self):
        """Runs every pending message and piece of posted work."""
        self._native.process_messages()

    @property
    def mouse_pointer(self):
        return self._native.mouse_pointer()

    def close(self):
        """Closes the host; any later use of it or its controls raises ValueError."""
        self._native.close()

    @property
    def closed(self) -> bool:
        return self._native.closed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
