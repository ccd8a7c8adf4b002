"""Runs the example of the README's section "Scripting in Python" as it is
written there, with pytest, so that the README stays true.

    readme_example.py README.md
"""

import os
import re
import subprocess
import sys
import tempfile

SECTION = "## Scripting in Python"


def example(readme):
    with open(readme) as f:
        text = f.read()
    start = text.find("\n" + SECTION + "\n")
    if start < 0:
        sys.exit("%s has no section %r" % (readme, SECTION))
    following = re.search(r"\n## ", text[start + 1 :])
    section = text[start : start + 1 + following.start()] if following else text[start:]
    blocks = re.findall(r"\n```python\n(.*?)\n```\n", section, re.S)
    if len(blocks) != 1:
        sys.exit("%r has %d python blocks, not one" % (SECTION, len(blocks)))
    return blocks[0] + "\n"


def main():
    code = example(sys.argv[1])
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "test_readme_example.py")
        with open(path, "w") as f:
            f.write(code)
        result = subprocess.run(
            [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", path],
            cwd=directory,
        )
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
