"""What the lnc_bench tests share: the simulated board fixture, and the
built lnc-reg and the incomplete adapter library, which ctest names in the
environment."""

import os
import subprocess

import pytest

from lnc_bench.testing import sim_board  # noqa: F401 - the fixture


@pytest.fixture
def lnc_reg():
    """Runs the built lnc-reg on a board's settings: lnc_reg(board, "lnc820", "show")."""
    program = os.environ.get("LNC_REG_PATH")
    if not program:
        pytest.skip("LNC_REG_PATH names no lnc-reg (ctest sets it)")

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
    path = os.environ.get("INCOMPLETE_LIBRARY")
    if not path:
        pytest.skip("INCOMPLETE_LIBRARY names no library (ctest sets it)")
    return path


@pytest.fixture
def forgetful_library():
    path = os.environ.get("FORGETFUL_LIBRARY")
    if not path:
        pytest.skip("FORGETFUL_LIBRARY names no library (ctest sets it)")
    return path
