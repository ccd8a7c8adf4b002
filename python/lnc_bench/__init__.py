"""The LNC bench chips from Python: the same chips, adapters and rules as lnc-reg.

    import lnc_bench

    with lnc_bench.open("lnc820") as chip:       # the first adapter that answers
        r = chip.read()                          # r.SR3, r["OTF"], r.fields
        chip.set(EN=1, VSPEN=0)                  # read, change, write, read back, compare
        for event in chip.watch(interval=0.1, count=100):
            print(event.kind, event.changes)

Errors are exceptions with lnc-reg's words: NoAdapterError,
BoardNotAnsweringError, WrongChipError, MismatchError and LibraryError, all
of them Error; ValueError for a field, register or value that lnc-reg
refuses, before anything is sent. Every transfer releases the interpreter's
lock, so two threads can drive two chips on two adapters.

The adapter library libquillon.so.1 is looked for as the bench programs look
for it: through the dynamic loader's own search (LD_LIBRARY_PATH, then the
system library directories), then in the installation's lib/lnc-tools/.
lnc_bench.testing has a pytest fixture for a simulated board.
"""

from typing import List, Optional

from . import _layout
from ._lnc_bench import (
    Adapter,
    BoardNotAnsweringError,
    Chip,
    ChipInfo,
    Error,
    Event,
    Field,
    LibraryError,
    MismatchError,
    NoAdapterError,
    Reading,
    Watch,
    WrongChipError,
)
from ._lnc_bench import adapters as _adapters
from ._lnc_bench import chips as _chips

__all__ = [
    "Adapter",
    "BoardNotAnsweringError",
    "Chip",
    "ChipInfo",
    "Error",
    "Event",
    "Field",
    "LibraryError",
    "MismatchError",
    "NoAdapterError",
    "Reading",
    "Watch",
    "WrongChipError",
    "adapters",
    "chips",
    "library_candidates",
]
# open is left out of __all__: "from lnc_bench import *" would hide the
# built-in open(). Call it as lnc_bench.open().


def library_candidates(library: Optional[str] = None) -> List[str]:
    """Where the adapter library is looked for, in order.

    `library` names one file to use instead; without it, the bare name for
    the dynamic loader's own search, then the installation's own library.
    """
    if library is not None:
        return [library]
    return ["libquillon.so.1", _layout.ADAPTER_LIBRARY]


def chips() -> List[ChipInfo]:
    """Every chip lnc_bench knows, with its registers and fields.

    Each field says whether set() may change it (writable), whether it is a
    status flag the chip sets itself (status) and whether it is one of the
    bits that name its register (index).
    """
    return _chips()


def adapters(library: Optional[str] = None) -> List[Adapter]:
    """The adapters of instances 0-127 that open now: instance, serial, description."""
    return _adapters(library_candidates(library))


def open(  # noqa: A001 - lnc_bench.open opens a chip as open() opens a file
    chip: str,
    *,
    instance: Optional[int] = None,
    serial: Optional[str] = None,
    library: Optional[str] = None,
) -> Chip:
    """Opens the adapter of `chip` (lnc820, lnc310, lnc510 or lnc710).

    By `serial` when given, else adapter `instance`, else the first of
    instances 0-127 that opens. `library` is a libquillon.so.1 file to use
    instead of the one the programs find. Raises NoAdapterError, with the
    adapter library's reason, when nothing opens. Use it in a with block,
    or call close().
    """
    return Chip(chip, library_candidates(library), instance, serial or "")
