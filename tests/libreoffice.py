"""LibreOffice (headless soffice) as an independent client of .xlsx files in tests."""

import os
import shutil
import subprocess
import tempfile

import pytest

# A sanitizer runtime preloaded into the test interpreter must not reach LibreOffice: under
# it soffice runs for minutes instead of seconds.
_INHERITED_ONLY_BY_US = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS",
                         "PYTHON_GIL", "PYTHONPATH")


def soffice():
    """The soffice program; a test fails on CI without it and is skipped elsewhere."""
    found = shutil.which("soffice") or shutil.which("libreoffice")
    if not found:
        if os.environ.get("CI") == "true":
            pytest.fail("LibreOffice (soffice) must be installed on CI")
        pytest.skip("LibreOffice (soffice) is not installed")
    return found


def convert(inputs, to, outdir, timeout=300):
    """Converts the files to the format `to` into `outdir` with a private profile; returns
    the finished process (its returncode, stdout and stderr as text)."""
    program = soffice()
    env = {k: v for k, v in os.environ.items() if k not in _INHERITED_ONLY_BY_US}
    profile = tempfile.mkdtemp(prefix="tabulon-lo-")
    try:
        return subprocess.run(
            [program, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", to,
             "--outdir", str(outdir), *map(str, inputs)],
            capture_output=True, text=True, timeout=timeout, env=env,
        )
    finally:
        shutil.rmtree(profile, ignore_errors=True)
