"""What a Python user expects of the package: context managers, readable errors, constants by
library, slips caught, threads that overlap, type stubs and help."""

import ast
import datetime
import pathlib
import pydoc
import threading
import time

import pytest

import orvela
from conftest import SAMPLES

TRIP = str(SAMPLES / "01-trip-plans.eml")


def test_a_message_is_a_context_manager_that_closes():
    with orvela.Dispatch("Orvela.Message") as m:
        assert m.Open(TRIP) is True
        assert m.GetHeader("Subject") == "Trip plans for March, with the packing list"
    assert m.Open(TRIP) is True  # closed on leaving: it opens again
    m.Close()
    with pytest.raises(TypeError, match="IEcho has no Close method"):
        with orvela.Dispatch("Python.Echo"):
            pass


def test_an_error_reads_as_text_and_as_attributes():
    echo = orvela.Dispatch("Python.Echo")
    with pytest.raises(orvela.Error) as failure:
        echo.Fail(53, "File not found")
    e = failure.value
    assert e.args == ("Fail failed: CTL_E_53 (0x800A0035): File not found",)
    assert (e.argument_index, e.argument) == (None, None)
    made = orvela.Error(0x80020005, "Join", "", "IEcho", 1, "Count")
    assert str(made) == "Join failed: DISP_E_TYPEMISMATCH (0x80020005) in argument 'Count'"
    assert made.source == "IEcho"


def test_constants_by_type_library_and_by_object():
    by_library = orvela.constants.Orvela
    assert by_library.ERR_NOT_OPEN == 512
    assert orvela.constants.ORVELALib.ENC_BASE64 == orvela.constants.orvelalib.enc_base64 == 4
    assert by_library.enums["OrvEncoding"]["ENC_UUENCODED"] == 6
    assert orvela.constants.PythonEcho.esSquare == 2
    assert {"ORVELALib", "PythonEcho"} <= set(dir(orvela.constants))
    message = orvela.Dispatch("Orvela.Message")
    assert orvela.constants(message).ERR_NOT_OPEN == by_library.ERR_NOT_OPEN
    with pytest.raises(AttributeError, match="no registered type library 'Nothing'"):
        orvela.constants.Nothing
    with pytest.raises(AttributeError, match="ORVELALib has no constant 'NO_SUCH'"):
        by_library.NO_SUCH


def test_a_method_used_as_a_property_is_caught():
    with orvela.Dispatch("Orvela.Message") as m:
        m.Open(TRIP)
        part = m.GetAttachments()[0]
        with pytest.raises(TypeError, match="^IsText is a method: call it$"):
            if part.IsText:
                pass
        assert part.IsText() in (True, False)
    echo = orvela.Dispatch("Python.Echo")
    with pytest.raises(TypeError, match="Item is an indexed property: call it"):
        bool(echo.Item)
    assert callable(echo.Join) and echo.Join.__name__ == "Join"


def test_dates_keep_their_microseconds():
    echo = orvela.Dispatch("Python.Echo")
    for moment in (datetime.datetime(2026, 12, 16, 13, 45, 30, 123457),
                   datetime.datetime(2026, 1, 1, 0, 0, 0, 1),
                   datetime.datetime(1899, 12, 29, 6, 0, 0, 500001),
                   datetime.datetime(1980, 6, 30, 23, 59, 59, 999999)):
        assert echo.Echo(moment) == moment


def test_a_call_in_one_thread_lets_another_run():
    # While one thread waits inside a native call, the other keeps running Python.
    echo = orvela.Dispatch("Python.Echo")
    ticks = []
    done = threading.Event()

    def waiting():
        echo.Wait(400)
        done.set()

    thread = threading.Thread(target=waiting)
    thread.start()
    while not done.is_set():
        ticks.append(time.monotonic())
        time.sleep(0.005)
    thread.join(10)
    assert len(ticks) >= 10


def _subjects(paths):
    out = []
    for path in paths:
        with orvela.Dispatch("Orvela.Message") as m:
            m.Open(path)
            out.append((m.GetHeader("Subject"), [a.Filename for a in m.GetAttachments() or []]))
    return out


def test_two_threads_reading_messages_finish_with_the_results_of_one():
    paths = [str(p) for p in sorted(SAMPLES.glob("*.eml"))] * 5
    alone = _subjects(paths)
    shared = orvela.Dispatch("Orvela.Message")
    shared.Open(TRIP)
    results, headers = [None, None], [None, None]

    def worker(i):
        results[i] = _subjects(paths)
        # One object used by both threads at once: their calls take turns.
        headers[i] = {shared.GetHeader(name) for name in ("Subject", "From", "Date") * 100}

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not any(t.is_alive() for t in threads)
    assert results == [alone, alone]
    assert headers[0] == headers[1] and len(headers[0]) == 3
    shared.Close()


def test_type_stubs_name_every_public_member():
    package = pathlib.Path(orvela.__file__).parent
    assert (package / "py.typed").exists()
    stub = ast.parse((package / "__init__.pyi").read_text())
    names = {n.name for n in stub.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    names |= {t.id for n in stub.body if isinstance(n, (ast.Assign, ast.AnnAssign))
              for t in (n.targets if isinstance(n, ast.Assign) else [n.target])
              if isinstance(t, ast.Name)}
    assert set(orvela.__all__) <= names
    stubbed = {n.name: {m.name for m in n.body if isinstance(m, ast.FunctionDef)}
               for n in stub.body if isinstance(n, ast.ClassDef)}
    for cls in ("Error", "Object", "HeadlessHost", "Control", "Event"):
        public = {name for name, value in vars(getattr(orvela, cls)).items()
                  if not name.startswith("_") and callable(value)}
        assert public <= stubbed[cls], cls


def test_help_explains_the_package_and_lists_an_objects_members():
    text = pydoc.render_doc(orvela, renderer=pydoc.plaintext)
    for phrase in ("Dispatch", "HeadlessHost", "orvela.Error", "constants", "lock"):
        assert phrase in text
    echo = orvela.Dispatch("Python.Echo")
    members = pydoc.render_doc(echo, renderer=pydoc.plaintext)
    assert "Join [method(Text, Count=..., Loud=...)] Joins a text, a number and a flag" in members
    assert "Wait [method(Milliseconds)] Returns after the given milliseconds" in members
