"""Loads the Caja action with Caja-Actions' own reader (caja-actions-print) from a data folder
laid out as the system's, and checks what it read: the label, the icon, and a profile for HEIC/HEIF
photos and folders that starts the program with every selected path.

Usage: check_caja_action.py ACTION PROGRAM ICON
Exits with 77 (skipped) where caja-actions-print (Debian's caja-actions) is not installed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SKIPPED = 77
ACTION_ID = "convert-to-jpeg"
LABEL = "Convert to JPEG"
PRINT = shutil.which("caja-actions-print")


def exported_keys(action_file):
    """The action as Caja-Actions read it, exported again: its (group, key) pairs and values."""
    with tempfile.TemporaryDirectory() as root:
        actions = Path(root, "data", "file-manager", "actions")
        actions.mkdir(parents=True)
        shutil.copy(action_file, actions / f"{ACTION_ID}.desktop")
        # Its own settings and no one else's: a fresh home.
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=f"{root}/config",
                   XDG_DATA_HOME=f"{root}/home-data", XDG_DATA_DIRS=f"{root}/data")
        result = subprocess.run([PRINT, "--id", ACTION_ID], env=env, capture_output=True,
                                text=True, timeout=60, check=False)
    if result.returncode != 0:
        raise AssertionError(f"caja-actions-print could not read the action:\n{result.stderr}")
    keys, group = {}, None
    for line in result.stdout.splitlines():
        if line.startswith("["):
            group = line.strip("[]")
        elif "=" in line:
            key, value = line.split("=", 1)
            keys[group, key] = value
    return keys


class CajaAction(unittest.TestCase):
    action = program = icon = None

    def test_read_by_caja_actions(self):
        keys = exported_keys(self.action)
        self.assertEqual(keys.get(("Desktop Entry", "Name[C]")), LABEL)
        self.assertEqual(keys.get(("Desktop Entry", "Icon[C]")), self.icon)
        profile = keys.get(("Desktop Entry", "Profiles"), "").rstrip(";")
        group = f"X-Action-Profile {profile}"
        self.assertEqual(keys.get((group, "Exec")), f"{self.program} %F")
        # Left out when it is the default: one or more.
        self.assertEqual(keys.get((group, "SelectionCount"), ">0"), ">0")
        mime_types = keys.get((group, "MimeTypes"), "").rstrip(";").split(";")
        self.assertIn("inode/directory", mime_types)
        self.assertIn("image/heif", mime_types)


if __name__ == "__main__":
    if PRINT is None:
        print("Skipped: no caja-actions-print; install caja-actions")
        sys.exit(SKIPPED)
    CajaAction.action, CajaAction.program, CajaAction.icon = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
