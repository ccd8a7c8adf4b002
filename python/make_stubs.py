"""Writes the type stubs of _lnc_bench with an attribute on Reading for
every register and field of every chip, taken from the built module, so
that an editor completes r.OTF as it completes r.SR3.

    make_stubs.py TEMPLATE OUTPUT      (with the package directory on PYTHONPATH)
"""

import sys

import _lnc_bench

MARKER = "    # @READING_ATTRIBUTES@\n"


def main():
    template, output = sys.argv[1:3]
    names = []
    for chip in _lnc_bench.chips():
        for name in chip.registers + [f.name for f in chip.fields]:
            if name.isidentifier() and name not in names:
                names.append(name)
    with open(template) as f:
        text = f.read()
    if MARKER not in text:
        sys.exit("%s has no line %r" % (template, MARKER.strip()))
    text = text.replace(MARKER, "".join("    %s: int\n" % n for n in names))
    with open(output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
