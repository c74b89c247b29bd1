#!/usr/bin/env python3
"""check_includes.py over small planted trees: each forbidden include is reported with its file,
line and reason, and a tree that keeps to the arrows passes.

    check_includes_test.py CHECKER
"""
import pathlib
import subprocess
import sys
import tempfile

# A tree that keeps to the arrows: every allowed one, once.
CLEAN = {
    "portable/core/error.h": "#pragma once\n#include <string>\n",
    "portable/win/file.h": '#pragma once\n#include "portable/core/error.h"\n',
    "portable/win/windows_api.h": "#pragma once\n#include <windows.h>\n",
    "portable/win/file.cpp": '#include "portable/win/file.h"\n#include "portable/win/windows_api.h"\n',
    "portable/update/release.h": '#pragma once\n#include "portable/core/error.h"\n',
    "portable/update/store/stage.cpp": '#include "portable/update/release.h"\n'
                                       '#include "portable/win/file.h"\n',
    "portable/portable/main_windows.cpp": '#include "portable/update/store/stage.h"\n'
                                          '#include "portable/win/file.h"\n',
    "tools/publish_main.cpp": '#include "tools/command.h"\n#include "portable/update/release.h"\n',
}

# (what is planted, the file and its text, the one line expected)
CASES = [
    ("an upward arrow from the Windows services to the store's records",
     "portable/win/winhttp_exchange.h", '#pragma once\n\n#include "portable/update/release.h"\n',
     "portable/win/winhttp_exchange.h:3: portable/win may not include portable/update/release.h "
     "(an arrow that points up or sideways)"),
    ("the portable core reaching the Windows services",
     "portable/core/json.cpp", '#include "portable/core/error.h"\n#include "portable/win/file.h"\n',
     "portable/core/json.cpp:2: portable/core may not include portable/win/file.h "
     "(an arrow that points up or sideways)"),
    ("the records reaching the store operations above them",
     "portable/update/manifest.cpp", '#  include "portable/update/store/stage.h"\n',
     "portable/update/manifest.cpp:1: portable/update may not include "
     "portable/update/store/stage.h (an arrow that points up or sideways)"),
    ("the store reaching the launcher",
     "portable/update/store/prune.cpp", '#include "portable/portable/status_file.h"\n',
     "portable/update/store/prune.cpp:1: portable/update/store may not include "
     "portable/portable/status_file.h (an arrow that points up or sideways)"),
    ("Windows' own header outside the Windows services",
     "portable/update/store/verify.cpp", "#include <Windows.h>\n",
     "portable/update/store/verify.cpp:1: portable/update/store may not include Windows.h "
     "(Windows' headers belong to portable/win)"),
    ("the one entry point to Windows' headers outside the Windows services",
     "portable/portable/launch_sequence.cpp", '#include "portable/win/windows_api.h"\n',
     "portable/portable/launch_sequence.cpp:1: portable/portable may not include "
     "portable/win/windows_api.h (Windows' headers belong to portable/win)"),
    ("product code including test code",
     "portable/update/store/save_blob.cpp", '#include "tests/support/temp_dir.h"\n',
     "portable/update/store/save_blob.cpp:1: portable/update/store may not include "
     "tests/support/temp_dir.h (product code includes only the product's layers)"),
    ("the publisher tool including the launcher",
     "tools/launcher_rules.cpp", '#include "portable/portable/accepted_config.h"\n',
     "tools/launcher_rules.cpp:1: tools may not include portable/portable/accepted_config.h "
     "(an arrow that points up or sideways)"),
    ("a folder that is no layer",
     "portable/extras/helper.h", "#pragma once\n",
     "portable/extras/helper.h: lies in no layer; add its folder to LAYERS with its arrows"),
]


def run(checker, files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


def main(argv):
    checker = argv[1]
    failures = 0
    code, lines = run(checker, CLEAN)
    if code != 0 or lines:
        print(f"the clean tree: exit code {code}, reported {lines}")
        failures += 1
    for what, name, text, expected in CASES:
        files = dict(CLEAN)
        files[name] = text
        code, lines = run(checker, files)
        if code != 1 or lines != [expected]:
            print(f"{what}: exit code {code}, reported {lines}, expected [{expected!r}]")
            failures += 1
    print(f"{len(CASES) + 1} trees, {failures} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
