"""Plants includes and calls of every form the structure check must refuse into a scratch copy of
the tree, one at a time, and checks that each fails the check while the copy as it is, and the
forms it must accept, pass.

Usage: check_structure_test.py <source root>
"""
import os
import shutil
import subprocess
import sys
import tempfile

UP = "migrator/service/framework/framework.hpp"
REFUSED = [
    ("libs/db/planted.cpp", '#include "../../migrator/service/framework/framework.hpp"\n'),
    ("migrator/service/version13/planted.cpp", '#include "../framework/framework.hpp"\n'),
    ("libs/db/planted.cpp", f"#include <{UP}>\n"),
    ("libs/db/planted.cpp", f'   #include "{UP}"\n'),
    ("libs/db/planted.cpp", f'#  include "{UP}"\n'),
    ("libs/db/planted.cpp", f'#include \\\n"{UP}"\n'),
    ("libs/db/planted.cpp", '#include "missing/nowhere.hpp"\n'),
    ("libs/db/planted.cpp", "#define HEADER <windows.h>\n#include HEADER\n"),
    ("libs/files/planted.cpp", "#include<windows.h>\n"),
    ("libs/files/planted.cpp", "#include <Windows.h>\n"),
    ("libs/files/planted.cpp", "# include <windows.h>\n"),
    ("libs/files/planted.cpp", '#include "windows.h"\n'),
    ("libs/files/planted.cpp", "#include <shellapi.h>\n"),
    ("libs/files/planted.cpp", "#include <sys\\stat.h>\n"),
    ("libs/files/planted.cpp", "  #include <unistd.h>\n"),
    ("libs/files/planted.hpp", "#include <fcntl.h>\n"),
    ("libs/files/planted_windows.hpp", "#include <windows.h>\n"),
    ("libs/files/planted.cpp", 'void f(FILE** f) { fopen_s(f, "a", "rb"); }\n'),
    ("libs/files/planted.cpp", 'FILE* f() { return _fsopen("a", "rb", 0); }\n'),
    ("libs/files/planted.cpp", 'std::basic_ifstream<char> in("a");\n'),
    ("libs/files/planted.cpp", 'void* h = CreateFileA("a", 0, 0, 0, 0, 0, 0);\n'),
    ("libs/files/planted.cpp", 'std::ifstream in("a");\n'),
    ("libs/files/planted_windows.cpp", 'FILE* f() { return fopen("a", "rb"); }\n'),
] + [(f"libs/db/planted{suffix}", f'#include "{UP}"\n')
     for suffix in (".h", ".hh", ".hxx", ".inl", ".ipp", ".tcc", ".c", ".cc", ".cxx")]
ACCEPTED = [
    ("libs/files/planted.cpp", "// #include <windows.h>\n/* fopen_s(f, name, mode) */\nconst char* t = \"fopen\";\n"),
    ("libs/files/planted_posix.cpp", "#include <unistd.h>\n#include <sys/stat.h>\nFILE* f = fopen(\"a\", \"r\");\n"),
    ("libs/files/planted_windows.cpp", "#include <windows.h>\n"),
    ("libs/db/planted.cpp", '#include "sqlitedb.hpp"\n#include <libs/db/errors.hpp>\n#include <string>\n'),
]


def check(root):
    script = os.path.join(root, "scripts", "check-structure")
    return subprocess.run(["bash", script, root], capture_output=True, text=True)


def main():
    source = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(os.path.join(source, "CMakeLists.txt"), scratch)
        shutil.copytree(os.path.join(source, "code"), os.path.join(scratch, "code"))
        shutil.copytree(os.path.join(source, "scripts"), os.path.join(scratch, "scripts"))
        if check(scratch).returncode != 0:
            failures.append("the copy of the tree fails: " + check(scratch).stderr)
        for refused, (path, text) in [(True, case) for case in REFUSED] + [(False, case) for case in ACCEPTED]:
            planted = os.path.join(scratch, "code", path)
            with open(planted, "w", encoding="utf-8") as file:
                file.write(text)
            result = check(scratch)
            os.remove(planted)
            if refused and (result.returncode != 1 or os.path.basename(path) not in result.stderr):
                failures.append(f"passes: {path}: {text!r}")
            if not refused and result.returncode != 0:
                failures.append(f"fails: {path}: {text!r}: {result.stderr}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


sys.exit(main())
