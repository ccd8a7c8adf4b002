"""What the lnc_bench tests share: the simulated board fixture, and the
built lnc-reg and the incomplete adapter library, which ctest names in the
environment."""

import os
import subprocess

import pytest

from lnc_bench.testing import sim_board  # noqa: F401 - the fixture


def built(name):
    """The path ctest names in `name`. Run by hand without it, the test is
    skipped; under ctest, which names them all, a missing one fails."""
    path = os.environ.get(name)
    if path:
        return path
    if os.environ.get("LNC_BENCH_CTEST"):
        pytest.fail("%s names nothing: the ctest entry lost it" % name)
    pytest.skip("%s names nothing (ctest names it)" % name)


@pytest.fixture
def lnc_reg():
    """Runs the built lnc-reg on a board's settings: lnc_reg(board, "lnc820", "show")."""
    program = built("LNC_REG_PATH")

    def run(board, *arguments):
        return subprocess.run(
            [program, *arguments],
            env=board.environment(),
            capture_output=True,
            text=True,
            timeout=60,
        )

    return run


@pytest.fixture
def incomplete_library():
    return built("INCOMPLETE_LIBRARY")


@pytest.fixture
def forgetful_library():
    return built("FORGETFUL_LIBRARY")
