#!/usr/bin/env python3
"""Cases of scripts/check-layers on small trees: every include form is read,
a declared use that is never included is named, and platform/'s folders are
held to their order. Exits 1 on the first case that does not hold."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(sys.argv[1])


def tree(base, files):
    files = {
        "CMakeLists.txt": "set(KIV_FOLDERS\n  platform/os platform/cad\n  module\n)\n",
        "module/low/CMakeLists.txt": "kiv_module_folder(low)\n",
        "module/low/low.h": "#pragma once\n",
        "module/high/CMakeLists.txt": "kiv_module_folder(high USES low)\n",
        "module/high/high.h": '#include "module/low/low.h"\n',
        "platform/os/os.h": "#pragma once\n",
        "platform/cad/cad.h": '#include "platform/os/os.h"\n',
        **files,
    }
    for name, text in files.items():
        path = base / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


# (what, files added or replaced, a text the report must hold or None for a clean tree)
CASES = [
    ("a clean tree", {}, None),
    ("system and own headers", {"module/low/a.cpp": '#include <sys/stat.h>\n#include "low.h"\n'}, None),
    ("a module path upwards", {"module/low/a.cpp": '#include "module/high/high.h"\n'}, "above or beside low"),
    ("a relative path upwards", {"module/low/a.cpp": '#include "../high/high.h"\n'}, "above or beside low"),
    ("angle brackets upwards", {"module/low/a.cpp": "#include <module/high/high.h>\n"}, "above or beside low"),
    ("a declared use never included", {"module/high/high.h": "#pragma once\n"}, "declares USES low"),
    ("a platform folder upwards", {"platform/os/a.cpp": '#include "../cad/cad.h"\n'}, "above or beside os"),
    ("platform including module", {"platform/cad/a.cpp": "#include <module/low/low.h>\n"}, "platform includes"),
]

failed = 0
for what, files, want in CASES:
    with tempfile.TemporaryDirectory() as d:
        base = pathlib.Path(d)
        tree(base, files)
        run = subprocess.run([sys.executable, str(CHECK), str(base)], capture_output=True, text=True)
        ok = run.returncode == 0 and not run.stdout if want is None else run.returncode == 1 and want in run.stdout
        if not ok:
            failed += 1
            print(f"FAIL {what}: exit {run.returncode}, report:\n{run.stdout}{run.stderr}")
print(f"{len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
