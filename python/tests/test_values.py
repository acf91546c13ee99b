"""Values both ways: each Python value reaches the server as its automation type and comes back
unchanged."""

import datetime

import pytest

import orvela

VT_EMPTY, VT_I4, VT_R8, VT_DATE, VT_BSTR, VT_BOOL, VT_I8 = 0, 3, 5, 7, 8, 11, 20
VT_ARRAY, VT_VARIANT, VT_UI1, VT_DISPATCH = 0x2000, 12, 17, 9


@pytest.fixture(scope="module")
def echo():
    return orvela.Dispatch("Python.Echo")


ROUND_TRIPS = [
    (None, VT_EMPTY),
    (True, VT_BOOL),
    (False, VT_BOOL),
    (0, VT_I4),
    (-2147483648, VT_I4),
    (2147483647, VT_I4),
    (2147483648, VT_I8),
    (-(1 << 63), VT_I8),
    (1.5, VT_R8),
    (-0.0, VT_R8),
    ("", VT_BSTR),
    ("héllo wörld", VT_BSTR),
    ("a\x00b", VT_BSTR),
    ("𝄞 clef", VT_BSTR),
    (datetime.datetime(2026, 12, 16, 13, 45, 30), VT_DATE),
    (datetime.datetime(1899, 12, 30), VT_DATE),
    (datetime.datetime(1899, 12, 29, 6, 0), VT_DATE),
    (datetime.datetime(1800, 1, 1, 23, 59, 59), VT_DATE),
    (b"", VT_ARRAY | VT_UI1),
    (b"\x00\xff\x10binary", VT_ARRAY | VT_UI1),
    ([], VT_ARRAY | VT_VARIANT),
    ([1, "two", 3.0, None, [4, b"5"]], VT_ARRAY | VT_VARIANT),
]


@pytest.mark.parametrize("value,vt", ROUND_TRIPS, ids=[repr(v)[:30] for v, _ in ROUND_TRIPS])
def test_round_trip(echo, value, vt):
    assert echo.TypeName(value) == vt
    back = echo.Echo(value)
    assert back == value and type(back) is type(value)


def test_other_python_forms_of_the_same_values(echo):
    assert echo.Echo((1, 2)) == [1, 2]
    assert echo.Echo(bytearray(b"ab")) == b"ab"
    assert echo.Echo(datetime.date(2024, 2, 29)) == datetime.datetime(2024, 2, 29)
    aware = datetime.datetime(2026, 1, 1, 12, tzinfo=datetime.timezone.utc)
    assert echo.TypeName(aware) == VT_DATE


def test_arrays_with_any_lower_bound(echo):
    assert echo.Range(0, 3) == [0, 10, 20]
    assert echo.Range(5, 2) == [50, 60]
    assert echo.Range(-2, 4) == [-20, -10, 0, 10]
    assert echo.Range(1, 0) == []


def test_numbers_are_coerced_to_the_declared_type(echo):
    assert echo.Join("x", "3") == "xxx"
    assert echo.Join("x", 2.0) == "xx"
    with pytest.raises(orvela.Error) as failure:
        echo.Join("x", "many")
    assert failure.value.name == "DISP_E_TYPEMISMATCH"
