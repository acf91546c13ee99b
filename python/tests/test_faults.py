"""Mistakes a user makes that must end in a Python exception, never in a crash or a hang."""

import copy
import multiprocessing
import pickle

import pytest

import orvela


@pytest.fixture
def echo():
    return orvela.Dispatch("Python.Echo")


def test_a_closed_host_raises_instead_of_crashing():
    with orvela.HeadlessHost() as host:
        probe = host.place("Host.Probe")
        probe.Caption = "before"
    assert host.closed
    uses = [
        host.process_messages,
        lambda: host.place("Host.Probe"),
        lambda: host.answer(1),
        lambda: host.message_boxes,
        lambda: host.errors,
        lambda: probe.element("lblCaption"),
        lambda: probe.click("cmdGo"),
        probe.elements,
        probe.remove,
    ]
    for use in uses:
        with pytest.raises(ValueError, match="host is closed"):
            use()
    host.close()  # closing again is harmless


def test_a_handler_that_gives_back_a_value_of_no_automation_type_fails_alone(capfd):
    with orvela.HeadlessHost() as host:
        probe = host.place("Host.Probe")
        looped = []
        looped.append(looped)
        for bad in (object(), looped):
            def changing(event, bad=bad):
                event.Cancel = bad
            probe.on("Changing", changing)
            try:
                probe.Notify(7)  # the handler's failure is printed; the control goes on
            except orvela.Error:
                pass
        probe.Caption = "still here"
        assert probe.Caption == "still here"
    err = capfd.readouterr().err
    assert "no automation type" in err and "contains itself" in err


def test_a_list_that_contains_itself_names_the_argument(echo):
    looped = [1, 2]
    looped.append(looped)
    inner = ["x"]
    deep = (0, [inner])
    inner.append(deep)
    for value in (looped, deep):
        with pytest.raises(ValueError, match="argument 'Value': a list that contains itself"):
            echo.Echo(value)
    nested = []
    for _ in range(1000):
        nested = [nested]
    with pytest.raises(ValueError, match="nested more than"):
        echo.Echo(nested)
    # The same list twice, side by side, is no loop; the object works on afterwards.
    shared = [1]
    assert echo.Echo([shared, shared]) == [[1], [1]]
    assert echo.Echo([[[[1]]]]) == [[[[1]]]]
    with pytest.raises(TypeError, match="argument 'Value': no automation type"):
        echo.Echo([object()])


def _errors_of_every_kind():
    echo = orvela.Dispatch("Python.Echo")
    errors = []
    for call in (lambda: echo.Fail(53, "File not found"), lambda: echo.Join("x", "many"),
                 lambda: orvela.Dispatch("No.Such.Class")):
        try:
            call()
        except orvela.Error as e:
            errors.append(e)
    return errors


FIELDS = ("status", "name", "member", "description", "source", "argument_index", "argument",
          "number", "args")


def test_errors_round_trip_through_pickle_and_copy():
    errors = _errors_of_every_kind()
    assert len(errors) == 3
    for e in errors:
        for again in (pickle.loads(pickle.dumps(e)), copy.copy(e), copy.deepcopy(e)):
            assert type(again) is orvela.Error
            assert [getattr(again, f) for f in FIELDS] == [getattr(e, f) for f in FIELDS]


def _failing_worker(n):
    if n == 3:
        orvela.Dispatch("Python.Echo").Fail(53, "File %d not found" % n)
    return n


def test_an_error_in_a_pool_worker_reaches_the_caller_and_the_pool_ends():
    with multiprocessing.get_context("fork").Pool(2) as pool:
        result = pool.map_async(_failing_worker, range(6))
        with pytest.raises(orvela.Error) as failure:
            result.get(timeout=60)
    e = failure.value
    assert (e.number, e.member, e.description) == (53, "Fail", "File 3 not found")


def test_objects_hash_by_identity_consistently_with_equality(echo):
    assert echo.Self == echo and hash(echo.Self) == hash(echo)
    others = [orvela.Dispatch("Python.Echo") for _ in range(300)]
    assert len(set(others)) == 300
    assert len({hash(o) for o in others}) == 300
    assert echo.Echo(others[7]) in set(others)


def test_a_failure_names_the_argument_it_concerns(echo):
    with pytest.raises(orvela.Error) as failure:
        echo.Join("x", "many")
    e = failure.value
    assert (e.name, e.argument_index, e.argument) == ("DISP_E_TYPEMISMATCH", 1, "Count")
    assert "in argument 'Count'" in str(e)
    with pytest.raises(orvela.Error) as failure:
        echo.Join("x", Loud="loudly")
    assert (failure.value.argument_index, failure.value.argument) == (2, "Loud")


@pytest.mark.parametrize("prog_id", ["Dialix.Counter", "LumoMeter.lumoVU"])
def test_a_control_made_without_a_host_says_it_needs_one(prog_id):
    with pytest.raises(orvela.Error) as failure:
        orvela.Dispatch(prog_id)
    text = str(failure.value)
    assert "is a control and needs a host" in text and "HeadlessHost" in text
    with orvela.HeadlessHost() as host:  # placed on a host, the same class works
        assert host.place(prog_id).object is not None
