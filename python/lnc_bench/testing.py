"""A simulated board for pytest: each test gets a board of its own.

    from lnc_bench.testing import sim_board   # the fixture

    def test_over_temperature(sim_board):
        board = sim_board(status="SR1=0x12")
        with board.open("lnc820") as chip:
            assert chip.read().OTF == 1

The simulated adapter library reads its settings once, at its first call,
and keeps its board for as long as it is loaded. So every board here loads a
copy of the library file of its own (a copy is a new library to the dynamic
loader, with its own board), and the settings are put in the environment
only while that copy makes its first call. Nothing leaks from one test to
the next, and the environment of the test process stays as it was.

The settings are the simulator's QUILLON_SIM_* settings by their name in
lower case: instances, board, unplug_after, replug_after, short_read,
status, chip, trace, state, config. A list is given as the comma list the
simulator takes (instances=[0, 1]).
"""

import os
import shutil
import tempfile
from typing import Any, Callable, Dict, Iterator, List, Optional, Union

import lnc_bench

from . import _layout

__all__ = ["SimBoard", "sim_board", "simulated_library"]

_SETTINGS = (
    "instances",
    "board",
    "unplug_after",
    "replug_after",
    "short_read",
    "status",
    "chip",
    "trace",
    "state",
    "config",
)

Setting = Union[str, int, List[int]]


def simulated_library() -> str:
    """The simulated adapter library that boards are copied from."""
    return _layout.SIMULATED_LIBRARY


def _setting_text(value: Setting) -> str:
    if isinstance(value, (list, tuple)):
        return ",".join(str(v) for v in value)
    return str(value)


class SimBoard:
    """A simulated adapter and board of its own, with the settings it was made with."""

    def __init__(self, directory: str, **settings: Setting) -> None:
        unknown = sorted(set(settings) - set(_SETTINGS))
        if unknown:
            raise TypeError(
                "unknown simulator setting %s: give %s" % (", ".join(unknown), ", ".join(_SETTINGS))
            )
        self.settings: Dict[str, str] = {
            "QUILLON_SIM_" + name.upper(): _setting_text(value) for name, value in settings.items()
        }
        os.makedirs(directory, exist_ok=True)
        #: The copy of the simulated library this board lives in.
        self.library = os.path.join(directory, "libquillon.so.1")
        shutil.copyfile(simulated_library(), self.library)
        self._started = False

    def _first_call(self, call: Callable[[], Any]) -> Any:
        """Runs `call` with the board's settings, and only its own, in the environment
        if the library has not read them yet."""
        if self._started:
            return call()
        saved = {k: v for k, v in os.environ.items() if k.startswith("QUILLON_SIM_")}
        try:
            for name in saved:
                del os.environ[name]
            os.environ.update(self.settings)
            result = call()
            self._started = True
            return result
        finally:
            for name in [k for k in os.environ if k.startswith("QUILLON_SIM_")]:
                del os.environ[name]
            os.environ.update(saved)

    def open(
        self, chip: str, *, instance: Optional[int] = None, serial: Optional[str] = None
    ) -> lnc_bench.Chip:
        """lnc_bench.open() on this board's adapters."""
        return self._first_call(
            lambda: lnc_bench.open(chip, instance=instance, serial=serial, library=self.library)
        )

    def adapters(self) -> List[lnc_bench.Adapter]:
        """lnc_bench.adapters() on this board's adapters."""
        return self._first_call(lambda: lnc_bench.adapters(library=self.library))

    def environment(self) -> Dict[str, str]:
        """The environment in which a program started now (lnc-reg) runs on a board
        with these settings: this process's, with the QUILLON_SIM_* settings
        replaced by the board's and LD_LIBRARY_PATH naming the board's
        directory. The program's board is a board of its own all the same;
        with state=FILE the two keep their registers in one file."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_SIM_")}
        env.update(self.settings)
        env["LD_LIBRARY_PATH"] = os.path.dirname(self.library)
        return env


try:
    import pytest
except ImportError:  # the module works without pytest; only the fixture needs it
    pytest = None

if pytest is not None:

    @pytest.fixture
    def sim_board() -> Iterator[Callable[..., SimBoard]]:
        """Makes simulated boards for one test: sim_board(status="SR1=0x12", ...).

        Each call gives a fresh board with the settings given, in a folder of
        its own that is removed after the test.
        """
        directory = tempfile.mkdtemp(prefix="lnc_bench-")
        made = 0

        def make(**settings: Setting) -> SimBoard:
            nonlocal made
            made += 1
            return SimBoard(os.path.join(directory, str(made)), **settings)

        try:
            yield make
        finally:
            shutil.rmtree(directory, ignore_errors=True)
