"""Late-bound calls: creation, methods, properties, arguments, results and errors."""

import datetime

import pytest

import orvela
from conftest import SAMPLES


@pytest.fixture
def echo():
    return orvela.Dispatch("Python.Echo")


@pytest.fixture
def message():
    m = orvela.Dispatch("Orvela.Message")
    assert m.Open(str(SAMPLES / "01-trip-plans.eml")) is True
    yield m
    m.Close()


def test_a_message_reads_its_subject_through_the_registry(message):
    assert message.GetHeader("Subject") == "Trip plans for March, with the packing list"


def test_names_are_case_insensitive(message):
    assert message.getheader("SUBJECT") == message.GetHeader("Subject")
    assert message.lasterror == 0


def test_optional_arguments_may_be_left_out_or_named(echo):
    cases = [
        ((("ab",), {}), "abab"),
        ((("ab", 3), {}), "ababab"),
        ((("ab",), {"Loud": True}), "abab!"),
        ((("ab",), {"count": 1, "loud": True}), "ab!"),
        (((), {"Text": "x", "Count": 4}), "xxxx"),
    ]
    for (args, kwargs), expected in cases:
        assert echo.Join(*args, **kwargs) == expected, (args, kwargs)


def test_argument_mistakes_are_type_errors(echo):
    with pytest.raises(TypeError, match="needs its argument 'Text'"):
        echo.Join()
    with pytest.raises(TypeError, match="no parameter"):
        echo.Join("a", Colour=1)
    with pytest.raises(TypeError, match="two values"):
        echo.Join("a", Text="b")
    with pytest.raises(TypeError, match="at most"):
        echo.Join("a", 1, True, 4)


def test_by_reference_values_come_back_after_the_result(echo):
    assert echo.Swap(5, "ab") == (None, -5, "abab")
    assert echo.Swap(Text="x", Number=-7) == (None, 7, "xx")


def test_indexed_properties(echo):
    echo.SetItem(3, "three")
    echo.SetItem(-1, 2.5)
    assert echo.Item(3) == "three"
    assert echo.Item(-1) == 2.5
    with pytest.raises(orvela.Error) as failure:
        echo.Item(4)
    assert failure.value.number == 9


def test_properties_read_and_write_as_attributes(message, echo):
    message.Sender = "someone@example.org"
    assert message.Sender == "someone@example.org"
    echo.Shape = orvela.constants(echo).esSquare
    assert echo.Shape == 2


def test_unknown_members_are_attribute_errors(message):
    with pytest.raises(AttributeError, match="IMessage has no member 'Nothing'"):
        message.Nothing
    with pytest.raises(AttributeError, match="read-only"):
        orvela.Dispatch("Python.Echo").Self = None


def test_failures_raise_with_status_name_member_and_description(echo):
    with pytest.raises(orvela.Error) as failure:
        echo.Fail(53, "File not found")
    e = failure.value
    assert (e.status, e.name, e.member, e.description, e.number) == (
        0x800A0035, "CTL_E_53", "Fail", "File not found", 53)
    with pytest.raises(orvela.Error) as failure:
        echo.Shape = 7
    assert failure.value.name == "E_INVALIDARG"


def test_values_of_no_automation_type_are_type_errors(echo):
    with pytest.raises(TypeError):
        echo.Echo(object())
    with pytest.raises(ValueError):
        echo.Echo(1 << 70)


def test_creation_failures_say_why():
    with pytest.raises(orvela.Error) as failure:
        orvela.Dispatch("No.Such.Class")
    assert failure.value.name == "REGDB_E_CLASSNOTREG"
    assert "No.Such.Class" in failure.value.description


def test_objects_come_back_as_dispatch_objects(message, echo):
    parts = message.GetAttachments()
    assert len(parts) == message.GetPartsCount()
    assert all(isinstance(p, orvela.Object) for p in parts)
    assert [p.Number for p in parts] == list(range(len(parts)))
    recipients = message.GetRecipients("To")
    assert recipients and all(r.Mailbox for r in recipients)
    assert echo.Self == echo
    assert echo.Null() is None
    assert echo.Echo(echo) == echo


def test_dir_and_help_list_members_with_their_help_strings(echo):
    assert {"Echo", "Join", "Swap", "Item", "Shape"} <= set(dir(echo))
    assert "Join [method(Text, Count=..., Loud=...)] Joins a text, a number and a flag" in \
        echo.__doc__
    assert echo.Join.__doc__ == "Joins a text, a number and a flag"


def test_constants_of_the_type_library(message):
    c = orvela.constants(message)
    assert c.ERR_NOT_OPEN == 512
    assert c.enc_base64 == 4
    assert c.enums["OrvEncoding"]["ENC_UUENCODED"] == 6
    with pytest.raises(AttributeError):
        c.NO_SUCH_CONSTANT


def test_a_date_property_is_a_datetime(message):
    assert message.Date == datetime.datetime(2026, 3, 3, 18, 42, 10)


def test_names_fold_only_ascii_letters_as_the_dispatch_does(echo):
    fold = orvela._native.fold_case
    assert fold("GetHeader") == "getheader"
    # Unicode lower-cases U+212A KELVIN SIGN to "k"; a member name never matches through it.
    assert fold("\u212Aey") == "\u212Aey"
    assert fold("\u00c9CHO") == "\u00c9cho"
    assert echo.ECHO(5) == 5
