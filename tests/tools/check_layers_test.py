#!/usr/bin/env python3
"""The layer check of tools/check-layers.py sees an include however it is
spelled: each case writes one file into a small source tree and runs the
check on it."""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written beside the check
HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(HERE, "..", "..", "tools", "check-layers.py"))
check_layers = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(check_layers)

# The headers the cases include.
TREE = (
    "Platform/X.h",
    "Platform/System/PlatformSaveFiles.h",
    "Engine/K.h",
    "Framework/HoLocal.h",
    "MiniGames/A/a.h",
    "MiniGames/B/b.h",
)

PLATFORM_X = "Platform/X.h"

# (the file written below source/, its text, the header below source/ the
# check finds it including wrongly, or the include it cannot read, or None
# when it passes).
CASES = (
    # Above the engine, the platform's headers only through a door.
    ("Framework/A.cpp", '#include "Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#include "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#include "./../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#include "Engine/../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#include "../../source/Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#include "source/Platform/X.h"\n', PLATFORM_X),
    ("Framework/Deep/A.cpp", '#include "../../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", "#include <Platform/X.h>\n", PLATFORM_X),
    ("Framework/A.cpp", "#include <Engine/../Platform/X.h>\n", PLATFORM_X),
    ("Framework/A.cpp", '  #   include    "../Platform/X.h"   // the platform\n', PLATFORM_X),
    ("Framework/A.cpp", '#include"../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '\t#\tinclude\t<Platform/X.h>\n', PLATFORM_X),
    ("Framework/A.cpp", '%:include "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '# /* a */ include /* b */ "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#include \\\n    "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#inc\\\nlude "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#include_next "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", '#import "../Platform/X.h"\n', PLATFORM_X),
    # Code before the include that looks like a comment or a literal.
    ("Framework/A.cpp", 'const char* s = "/*";\n#include "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", "int n = 1'000'000;\n#include \"../Platform/X.h\"\n", PLATFORM_X),
    ("Framework/A.cpp", "char c = u8'\"';\n#include \"../Platform/X.h\"\n", PLATFORM_X),
    ("Framework/A.cpp", 'auto r = R"x(")x";\n#include "../Platform/X.h"\n', PLATFORM_X),
    ("Framework/A.cpp", "/* one */ /* two */\n#include \"../Platform/X.h\"\n", PLATFORM_X),
    # A macro's name: the check cannot read the header.
    ("Framework/A.cpp", '#define HEADER "../Platform/X.h"\n#include HEADER\n', "HEADER"),
    # Upward, and to another mini game's kind.
    ("Platform/Y.cpp", '#include "../Engine/K.h"\n', "Engine/K.h"),
    ("Engine/Y.cpp", '#include "../Framework/HoLocal.h"\n', "Framework/HoLocal.h"),
    ("MiniGames/A/x.cpp", '#include "../B/b.h"\n', "MiniGames/B/b.h"),
    ("MiniGames/A/x.cpp", '#include "MiniGames/A/../B/b.h"\n', "MiniGames/B/b.h"),
    # What passes: downward, a door, the same folder, system headers, and
    # includes that are no directive.
    ("Engine/Y.cpp", '#include "../Platform/X.h"\n', None),
    ("Saves/S.cpp", '#include "../Platform/System/PlatformSaveFiles.h"\n', None),
    ("Framework/A.cpp", '#include "HoLocal.h"\n#include "./HoLocal.h"\n#include "../Engine/K.h"\n', None),
    ("MiniGames/A/x.cpp", '#include "a.h"\n#include "../A/a.h"\n', None),
    ("Framework/A.cpp", "#include <vector>\n#include <SDL.h>\n", None),
    ("Framework/A.cpp", '// #include "../Platform/X.h"\n', None),
    ("Framework/A.cpp", '/*\n#include "../Platform/X.h"\n*/\n', None),
    ("Framework/A.cpp", 'auto r = R"(\n#include "../Platform/X.h"\n)";\n', None),
    ("Framework/A.cpp", 'auto s = "\\\n#include \\"../Platform/X.h\\"";\n', None),
    ("Framework/A.cpp", 'int x; #include "../Platform/X.h"\n', None),
)


def judge(file, text):
    """What the check finds in the tree with the file, and what it prints
    and returns there."""
    with tempfile.TemporaryDirectory() as root:
        for header in TREE:
            path = os.path.join(root, "source", header)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write("#pragma once\n")
        path = os.path.join(root, "source", file)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        wrong, undoored, unread, unknown, _ = check_layers.scan(root)
        found = {target for _, target in wrong + undoored} | {spelled for _, spelled in unread}
        self_check = io.StringIO()
        with contextlib.redirect_stderr(self_check):
            code = check_layers.main([root])
        return found, code, self_check.getvalue()


class CheckLayersSpellings(unittest.TestCase):
    def test_every_spelling_is_judged(self):
        for file, text, named in CASES:
            with self.subTest(file=file, text=text):
                found, code, printed = judge(file, text)
                self.assertEqual(found, {named} if named else set(), printed)
                self.assertEqual(code, 1 if named else 0, printed)
                if named:
                    self.assertIn(f"source/{file}:", printed)


if __name__ == "__main__":
    sys.exit(unittest.main())
