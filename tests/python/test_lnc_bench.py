"""lnc_bench against the simulated adapter library: every call, every error,
a watch through an unplug, two threads on two adapters, and presets that
lnc-reg and Python read from each other."""

import json
import os
import re
import threading
import time

import pytest

import lnc_bench


def transfers(trace, function):
    """How many calls of `function` the simulator's trace file holds."""
    if not os.path.exists(trace):
        return 0
    with open(trace) as f:
        return sum(1 for line in f if " %s(" % function in line)


# --- the chips' tables ------------------------------------------------------


def test_chips_carry_the_register_tables():
    chips = {c.name: c for c in lnc_bench.chips()}
    assert list(chips) == ["lnc820", "lnc310", "lnc510", "lnc710"]
    assert chips["lnc820"].registers == ["SR%d" % n for n in range(1, 9)]
    assert chips["lnc510"].registers == ["SR1", "SR2"]
    fields = {f.name: f for f in chips["lnc820"].fields}
    # name: register, bit, writable, status, index
    for name, expected in {
        "SR1H": ("SR1", 7, False, False, True),
        "OTF": ("SR1", 4, False, True, False),
        "OLF": ("SR1", 1, False, True, False),
        "EN": ("SR4", 4, True, False, False),
        "SP44": ("SR4", 3, False, False, False),
        "EN2": ("SR8", 4, True, False, False),
    }.items():
        f = fields[name]
        assert (f.register, f.bit, f.writable, f.status, f.index) == expected, name
    # The LNC510's window does not edit SR2; the LNC710's does.
    writable = {c: {f.name for f in chips[c].fields if f.writable} for c in ("lnc510", "lnc710")}
    assert "EN2" not in writable["lnc510"] and "EN2" in writable["lnc710"]


# --- adapters and opening ---------------------------------------------------


def test_adapters_lists_every_instance_that_opens(sim_board):
    found = sim_board(instances=[0, 3]).adapters()
    assert [(a.instance, a.serial) for a in found] == [(0, "SIM-0000"), (3, "SIM-0003")]
    assert "serial SIM-0003" in found[1].description
    assert sim_board(instances="none").adapters() == []


@pytest.mark.parametrize(
    "how, opened",
    [
        ({}, "adapter instance 2"),
        ({"instance": 5}, "adapter instance 5"),
        ({"serial": "SIM-0005"}, "the adapter with serial SIM-0005"),
    ],
)
def test_open_finds_the_adapter_asked_for(sim_board, how, opened):
    with sim_board(instances=[2, 5]).open("lnc820", **how) as chip:
        assert chip.adapter == opened
        assert chip.read().SR1 & 0xE0 == 0x00


@pytest.mark.parametrize(
    "settings, how, words",
    [
        (
            {"instances": "none"},
            {},
            "no adapter answered on instances 0-127: plug the USB-to-I2C adapter in "
            "(quillon-list tells what it sees); the adapter library says: no simulated "
            "adapter: QUILLON_SIM_INSTANCES is none",
        ),
        (
            {"instances": [0, 1]},
            {"instance": 7},
            "adapter instance 7 did not open: lnc-reg --list shows the instances that answer; "
            "the adapter library says: no simulated adapter at instance 7: "
            "QUILLON_SIM_INSTANCES is 0,1",
        ),
        (
            {},
            {"serial": "X"},
            "no adapter with serial X opened: quillon-list shows the bridges and their serials; "
            'the adapter library says: no simulated adapter has serial "X"',
        ),
    ],
)
def test_no_adapter_is_an_exception_with_lnc_regs_words(sim_board, settings, how, words):
    with pytest.raises(lnc_bench.NoAdapterError) as raised:
        sim_board(**settings).open("lnc820", **how)
    assert str(raised.value).startswith(words)
    assert isinstance(raised.value, lnc_bench.Error)


@pytest.mark.parametrize(
    "chip, how, words",
    [
        ("lnc999", {}, "unknown chip lnc999: give lnc820, lnc310, lnc510 or lnc710"),
        ("lnc820", {"instance": 128}, "instance 128: give an adapter instance from 0 to 127"),
        ("lnc820", {"instance": 0, "serial": "SIM-0000"}, "give instance or serial, not both"),
    ],
)
def test_open_refuses_what_names_nothing(sim_board, chip, how, words):
    with pytest.raises(ValueError, match="^" + re.escape(words)):
        sim_board().open(chip, **how)


def test_a_missing_library_or_function_is_a_library_error(incomplete_library, tmp_path):
    with pytest.raises(lnc_bench.LibraryError, match="could not be loaded"):
        lnc_bench.open("lnc820", library=str(tmp_path / "libquillon.so.1"))
    # That library opens, but has no transfers.
    with lnc_bench.open("lnc820", library=incomplete_library) as chip:
        with pytest.raises(lnc_bench.LibraryError, match="has no function QUIL_ReadI2c"):
            chip.read()


# --- reading ----------------------------------------------------------------


def test_read_decodes_registers_and_fields(sim_board):
    with sim_board(status="SR1=0x12,SR5=0x06").open("lnc820") as chip:
        r = chip.read()
    assert r.chip == "lnc820"
    assert r.bytes == bytes([0x12, 0x20, 0x40, 0x60, 0x86, 0xA0, 0xC0, 0xE0])
    assert r.registers["SR5"] == 0x86 and r.SR5 == 0x86 and r["SR5"] == 0x86
    assert (r.OTF, r["OTF"], r.fields["OTF"]) == (1, 1, 1)
    assert (r.OUVF2, r.OLF2, r.BCF2, r.OLF, r.CABF) == (1, 1, 0, 1, 0)
    assert len(r.fields) == 64 and set(r.fields.values()) == {0, 1}
    assert str(r).splitlines()[0] == "SR1  0x12  18  SR1H=0 SR1M=0 SR1L=0 OTF=1 CABF=0 OUVF=0 OLF=1 BCF=0"
    with pytest.raises(AttributeError):
        r.NOPE
    with pytest.raises(KeyError):
        r["NOPE"]


def test_a_register_is_found_before_an_index_bit_of_its_name(sim_board):
    # The two-register chips name their index bit after the register.
    with sim_board().open("lnc510") as chip:
        r = chip.read()
    assert r.SR2 & 0x80 == 0x80 and r.fields["SR2"] == 1


@pytest.mark.parametrize(
    "settings, exception, words",
    [
        (
            {"board": "absent"},
            lnc_bench.BoardNotAnsweringError,
            "the read of the lnc820 registers at I2C address 0x10 on adapter instance 0 was not "
            "answered: check that the board is connected and powered; the adapter library says: "
            "nothing acknowledges",
        ),
        (
            {"short_read": 2},
            lnc_bench.BoardNotAnsweringError,
            "the read of the lnc820 registers at I2C address 0x10 on adapter instance 0 moved "
            "only 2 of 8 registers",
        ),
        (
            {"chip": 4},
            lnc_bench.WrongChipError,
            "the board at I2C address 0x10 on adapter instance 0 does not answer as lnc820: SR5 "
            "reads 0x02, with SR1's index bits",
        ),
    ],
)
def test_a_failed_read_is_an_exception_with_lnc_regs_words(sim_board, settings, exception, words):
    with sim_board(**settings).open("lnc820") as chip:
        with pytest.raises(exception) as raised:
            chip.read()
    assert str(raised.value).startswith(words)


def test_a_lost_adapter_is_opened_again_at_the_next_call(sim_board):
    # Open and a read see the adapter; the next read and its look whether
    # the adapter is there do not.
    with sim_board(unplug_after=2, replug_after=2).open("lnc820") as chip:
        chip.read()
        with pytest.raises(lnc_bench.NoAdapterError, match="^adapter instance 0 went away during the read: plug it back in"):
            chip.read()
        chip.read()


def test_a_closed_chip_refuses_every_transfer(sim_board):
    with sim_board().open("lnc820") as chip:
        pass
    assert chip.closed
    with pytest.raises(ValueError, match="lnc820 on adapter instance 0 is closed"):
        chip.read()


# --- set and write ----------------------------------------------------------


def test_set_writes_all_registers_once_and_returns_the_read_back(sim_board, tmp_path):
    trace = str(tmp_path / "trace")
    with sim_board(trace=trace).open("lnc820") as chip:
        back = chip.set(EN=1, VSPEN=True, en2="1")
        assert back == chip.read()
    assert (back.EN, back.VSPEN, back.EN2) == (1, 1, 1)
    assert back.SR4 == 0x70 and back.SR8 == 0xF0
    assert transfers(trace, "QUIL_WriteI2c") == 1


def test_write_sends_each_byte_as_given(sim_board):
    with sim_board().open("lnc310") as chip:
        back = chip.write(SR3=0x4C, SR4="0x70")
    assert (back.SR3, back.SR4, back.EN) == (0x4C, 0x70, 1)


@pytest.mark.parametrize(
    "call, words",
    [
        ({"OTF": 1}, "OTF is a status flag the chip sets; it cannot be written"),
        ({"NOPE": 1}, "lnc820 has no field NOPE: 'lnc-reg lnc820 show' lists its fields"),
        ({"EN": 2}, "EN is one bit: give EN=0 or EN=1, not 2"),
        ({"SP44": 1}, "SP44 cannot be set on lnc820, its window does not edit it"),
        ({}, "set needs at least one FIELD=0 or FIELD=1"),
    ],
)
def test_set_refuses_what_lnc_reg_refuses_and_sends_nothing(sim_board, tmp_path, call, words):
    trace = str(tmp_path / "trace")
    with sim_board(trace=trace).open("lnc820") as chip:
        with pytest.raises(ValueError, match="^" + re.escape(words)):
            chip.set(**call)
    assert transfers(trace, "QUIL_WriteI2c") == 0
    assert transfers(trace, "QUIL_ReadI2c") == 0


@pytest.mark.parametrize(
    "call, words",
    [
        (
            {"SR3": 0xE8},
            "SR3=232: bits 7-5 of the byte (111) are SR8's index bits, not SR3's: the chip would "
            "store the byte in SR8; SR3's bytes are 0x40 to 0x5F, such as SR3=0x48",
        ),
        ({"SR1": 0x10}, "OTF is a status flag the chip sets; it cannot be written (SR1=16 sets it)"),
        ({"SR9": 0}, "lnc820 has registers SR1 to SR8, not SR9"),
        ({"SR3": 256}, "256 does not fit in SR3: a register holds 0 to 255"),
    ],
)
def test_write_refuses_what_lnc_reg_refuses_and_sends_nothing(sim_board, tmp_path, call, words):
    trace = str(tmp_path / "trace")
    with sim_board(trace=trace).open("lnc820") as chip:
        with pytest.raises(ValueError, match="^" + re.escape(words)):
            chip.write(**call)
    assert transfers(trace, "QUIL_WriteI2c") == 0


def test_a_value_that_is_no_number_is_a_type_error(sim_board):
    with sim_board().open("lnc820") as chip:
        with pytest.raises(TypeError, match="EN: give a number, not float"):
            chip.set(EN=1.0)


def test_a_failed_write_is_an_exception_with_lnc_regs_words(sim_board):
    # Open and the read before the write see the adapter; the write does not.
    with sim_board(unplug_after=2).open("lnc820") as chip:
        with pytest.raises(
            lnc_bench.NoAdapterError,
            match="^adapter instance 0 went away during the write: plug it back in",
        ):
            chip.set(EN=1)


# --- presets ----------------------------------------------------------------


def test_presets_go_from_python_to_lnc_reg_and_back(sim_board, lnc_reg, tmp_path):
    state = str(tmp_path / "board.state")
    board = sim_board(state=state)
    from_python = str(tmp_path / "python.json")
    with board.open("lnc820") as chip:
        chip.set(EN=1, DCL=1, EN2=1)
        chip.save_preset(from_python)
        preset = chip.preset()
    # The same text as lnc-reg saves from the same registers.
    saved = lnc_reg(board, "lnc820", "save", "-")
    assert saved.returncode == 0, saved.stderr
    assert saved.stdout == preset
    with open(from_python) as f:
        assert f.read() == preset

    assert lnc_reg(board, "lnc820", "set", "EN=0", "DCL=0", "EN2=0").returncode == 0
    loaded = lnc_reg(board, "lnc820", "load", from_python, "--json")
    assert loaded.returncode == 0, loaded.stderr
    fields = json.loads(loaded.stdout)["fields"]
    assert (fields["EN"], fields["DCL"], fields["EN2"]) == (1, 1, 1)

    from_lnc_reg = str(tmp_path / "lnc-reg.json")
    assert lnc_reg(board, "lnc820", "set", "VSPEN=1", "EN=0").returncode == 0
    assert lnc_reg(board, "lnc820", "save", from_lnc_reg).returncode == 0
    with sim_board().open("lnc820") as chip:  # a fresh board, all fields 0
        back = chip.load_preset(from_lnc_reg)
    assert (back.VSPEN, back.EN, back.DCL, back.EN2) == (1, 0, 1, 1)


def test_a_bad_preset_is_refused_whole_before_anything_is_sent(sim_board, tmp_path):
    trace = str(tmp_path / "trace")
    preset = tmp_path / "other.json"
    preset.write_text('{"format": 1, "chip": "lnc310", "fields": {"EN": 1}}')
    with sim_board(trace=trace).open("lnc820") as chip:
        with pytest.raises(ValueError, match="is a preset for lnc310, not lnc820"):
            chip.load_preset(str(preset))
        with pytest.raises(OSError, match="cannot read the preset"):
            chip.load_preset(str(tmp_path / "missing.json"))
        with pytest.raises(OSError, match="cannot write the preset"):
            chip.save_preset(str(tmp_path / "no-such-folder" / "p.json"))
    assert transfers(trace, "QUIL_WriteI2c") == 0


# --- watch ------------------------------------------------------------------


def test_watch_rides_through_an_unplug(sim_board):
    # Open, then four reads; the adapter is away for the next ten calls.
    board = sim_board(unplug_after=5, replug_after=10, status="SR1=0x12")
    with board.open("lnc820") as chip:
        watch = chip.watch(interval=0.001, count=8)
        events = list(watch)
    kinds = [e.kind for e in events]
    assert kinds == ["start", "reading", "reading", "reading", "lost", "back"] + ["reading"] * 3
    lost, back = events[4], events[5]
    assert lost.reading is None
    assert lost.reason.startswith(
        "adapter lost: adapter instance 0 went away during the read: plug it back in"
    )
    assert back.reason == "adapter back"
    # A start and a back give every field; a reading only what changed.
    assert len(events[0].changes) == 64 and events[0].changes["OTF"] == 1
    assert len(back.changes) == 64
    assert events[1].changes == {}
    assert (watch.reads, watch.outages, watch.in_outage) == (8, 1, False)
    assert watch.outage_seconds > 0
    assert events[0].time.tzinfo is not None and events[0].time <= events[-1].time


def test_watch_tells_a_lasting_outage_once(sim_board):
    with sim_board(unplug_after=3).open("lnc820") as chip:
        watch = chip.watch(interval=0.001)
        assert [next(watch).kind for _ in range(3)] == ["start", "reading", "lost"]
        # The adapter stays away: a next() would wait for its return.
        assert watch.in_outage and watch.outages == 1 and watch.reads == 2


def test_watch_stop_on_error_raises_at_the_first_failed_read(sim_board):
    with sim_board(unplug_after=3).open("lnc820") as chip:
        watch = chip.watch(interval=0.001, stop_on_error=True)
        assert [next(watch).kind for _ in range(2)] == ["start", "reading"]
        with pytest.raises(lnc_bench.NoAdapterError, match="went away during the read"):
            next(watch)


def test_a_watch_whose_first_read_fails_raises(sim_board):
    with sim_board(board="absent").open("lnc820") as chip:
        with pytest.raises(lnc_bench.BoardNotAnsweringError):
            next(chip.watch())


@pytest.mark.parametrize("interval, count", [(0, None), (0.0001, None), (86401, None), (0.1, 0)])
def test_watch_refuses_an_interval_or_count_lnc_reg_refuses(sim_board, interval, count):
    with sim_board().open("lnc820") as chip:
        with pytest.raises(ValueError):
            chip.watch(interval=interval, count=count)


# --- threads ----------------------------------------------------------------


def test_two_threads_drive_two_adapters(sim_board):
    board = sim_board(instances=[0, 1])
    chips = [board.open("lnc820", instance=0), board.open("lnc820", instance=1)]
    failures = []

    def drive(chip, field):
        try:
            for n in range(200):
                back = chip.set(**{field: n % 2})
                assert back[field] == n % 2
        except Exception as e:  # handed to the main thread
            failures.append(e)

    threads = [
        threading.Thread(target=drive, args=(chips[0], "EN")),
        threading.Thread(target=drive, args=(chips[1], "DCL")),
    ]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    # Two boards: neither thread's field reached the other's.
    assert (chips[0].read().DCL, chips[1].read().EN) == (0, 0)
    for chip in chips:
        chip.close()


def test_a_watch_waits_without_the_interpreters_lock(sim_board):
    with sim_board().open("lnc820") as chip:
        watch = chip.watch(interval=0.3, count=2)
        next(watch)
        counted = [0]
        stop = threading.Event()

        def count():
            while not stop.is_set():
                counted[0] += 1

        other = threading.Thread(target=count)
        started = time.monotonic()
        other.start()
        next(watch)  # waits about 0.3 s
        stop.set()
        other.join()
        assert time.monotonic() - started >= 0.2
    # A thread that only ran between the watch's steps would count far less.
    assert counted[0] > 10000


# --- what an editor sees ----------------------------------------------------


def public_names(namespace):
    return [n for n in dir(namespace) if not n.startswith("_")]


def test_every_public_name_has_a_docstring():
    undocumented = []
    for name in lnc_bench.__all__:
        value = getattr(lnc_bench, name)
        if not (value.__doc__ or "").strip():
            undocumented.append(name)
        if isinstance(value, type) and not issubclass(value, BaseException):
            for member in public_names(value):
                if not (getattr(value, member).__doc__ or "").strip():
                    undocumented.append(name + "." + member)
    assert undocumented == []


def test_the_type_stubs_cover_the_module_and_every_field():
    import ast

    stub_path = os.path.join(os.path.dirname(lnc_bench.__file__), "_lnc_bench.pyi")
    with open(stub_path) as f:
        stub = ast.parse(f.read())
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    top = set(classes) | {n.name for n in stub.body if isinstance(n, ast.FunctionDef)}
    assert set(public_names(lnc_bench._lnc_bench)) <= top
    for name, node in classes.items():
        members = {
            n.name if isinstance(n, ast.FunctionDef) else n.target.id
            for n in node.body
            if isinstance(n, (ast.FunctionDef, ast.AnnAssign))
        }
        cls = getattr(lnc_bench, name)
        if not issubclass(cls, BaseException):
            assert set(public_names(cls)) <= members, name
    reading = {n.target.id for n in classes["Reading"].body if isinstance(n, ast.AnnAssign)}
    for chip in lnc_bench.chips():
        assert set(chip.registers) | {f.name for f in chip.fields} <= reading, chip.name
    assert os.path.exists(os.path.join(os.path.dirname(stub_path), "py.typed"))


def test_a_bit_the_board_did_not_keep_is_a_mismatch(forgetful_library):
    # That board keeps every bit but SR4's EN.
    with lnc_bench.open("lnc820", library=forgetful_library) as chip:
        assert chip.set(DCL=1).DCL == 1
        with pytest.raises(lnc_bench.MismatchError) as raised:
            chip.set(EN=1, VSPEN=1)
        assert str(raised.value) == (
            "read back not as written: EN=0 (wrote 1); the chip did not keep those bits, check "
            "the board (a fault flag reads back as the chip reports it)"
        )
        assert chip.read().VSPEN == 1
