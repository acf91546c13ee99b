"""The headless host: controls placed by ProgID, driven and read back from Python."""

import pytest

import orvela


@pytest.fixture
def host():
    with orvela.HeadlessHost() as h:
        yield h


def test_a_placed_control_is_named_like_a_form_names_it(host):
    first, second = host.place("Host.Probe"), host.place("Host.Probe")
    assert (first.name, second.name) == ("Probe1", "Probe2")
    assert first.lifecycle[:2] == ["Initialize", "InitProperties"]


def test_properties_methods_and_elements(host):
    probe = host.place("Host.Probe")
    probe.Caption = "Hello"
    assert probe.Caption == "Hello"
    label = probe.element("lblCaption")
    assert (label["kind"], label["caption"], label["left"], label["top"]) == \
        ("label", "Hello", 120.0, 120.0)
    names = [(e["name"], e["index"]) for e in probe.elements()]
    assert ("cmdGo", None) in names and ("lblCell", 0) in names
    with pytest.raises(KeyError):
        probe.element("nothing")


def test_events_reach_python_handlers_and_by_reference_arguments_are_writable(host):
    probe = host.place("Host.Probe")
    seen = []

    def changing(event):
        seen.append(event.as_dict())
        event.Cancel = True
    probe.on("changing", changing)
    assert "Changing" in probe.events
    assert probe.Notify(7) == -1
    assert seen == [{"Value": 7, "Cancel": False}]

    def doubled(event):
        event["Value"] = event.Value * 2
    other = host.place("Host.Probe")
    other.on("Changing", doubled)
    assert other.Notify(21) == 42
    with pytest.raises(AttributeError, match="raises no event"):
        other.on("Exploded", doubled)


def test_message_boxes_are_answered_and_recorded(host):
    probe = host.place("Host.Probe")
    host.answer(7)
    assert probe.Ask("Really?") == 7
    assert probe.Ask("Again?") in (1, 6)  # without an answer: OK, or Yes
    assert host.message_boxes[0] == {"text": "Really?", "style": 36, "title": "Probe"}


def test_drawings_read_as_pixels(host):
    probe = host.place("Host.Probe")
    probe.Color = 0x0000FF
    probe.Draw()
    width, height, rows = probe.drawing("picDraw")
    assert (width, height) == (100, 100)
    assert rows[80][0] == 0x0000FF and rows[80][99] == 0x0000FF


def test_stored_properties_round_trip_with_defaults_left_out(host):
    probe = host.place("Host.Probe")
    assert probe.save() == {}
    probe.Caption = "Kept"
    probe.Level = 9
    stored = probe.save()
    assert stored == {"Caption": "Kept", "Level": 9}
    again = host.place("Host.Probe", stored=stored)
    assert (again.Caption, again.Level) == ("Kept", 9)
    assert "ReadProperties" in again.lifecycle


def test_clicks_and_typing_reach_the_control(host):
    probe = host.place("Host.Probe")
    probe.type("txtInput", "typed")
    assert probe.element("txtInput")["caption"] == "typed"
    probe.click("chkFlag")
    assert probe.element("chkFlag")["value"] == 1


def test_placing_an_unknown_class_says_why(host):
    with pytest.raises(ValueError, match="No.Such"):
        host.place("No.Such")


def test_file_dialogs_are_answered_by_script(host, tmp_path):
    picture = tmp_path / "cat.bmp"
    picture.write_bytes(b"BM")
    uploader = host.place("Pictavo.pvUpload")
    host.choose_file(str(picture))
    uploader.click("Image1")
    assert uploader.element("Text1")["caption"] == str(picture)
    uploader.click("Image1")  # no answer: the dialog is cancelled and the text stays
    assert uploader.element("Text1")["caption"] == str(picture)


def test_a_control_removed_by_its_own_event_handler_returns_from_the_event(host):
    probe, other = host.place("Host.Probe"), host.place("Host.Probe")

    def changing(event):
        probe.remove()
        event["Value"] = 5
    probe.on("Changing", changing)
    assert probe.Notify(3) == 5  # the event returned to the removed control
    with pytest.raises(ValueError, match="removed"):
        probe.lifecycle
    host.process_messages()  # the instance goes now
    assert host.errors == []
    assert other.Notify(4) == 4
