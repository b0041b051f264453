"""Reads each file manager's "Convert to JPEG" entry as its file manager would and checks that
the entry shows for one or many HEIC/HEIF photos and folders, under the one label and icon, and
starts the program once with every selected path.

Usage: check_filemanager_entries.py PROGRAM ICON ENTRIES_DIR
"""

import configparser
import os
import sys
import unittest
from dataclasses import dataclass
from pathlib import Path

LABEL = "Convert to JPEG"
FOLDER_TYPE = "inode/directory"
# The photo names the program converts; .hif is HEIF's short one.
PHOTO_EXTENSIONS = ("heic", "heif", "hif")


def read_key_file(path):
    """The groups of a freedesktop key file: only '=' separates, only '#' comments, keys keep
    their case, and a group or key given twice is an error."""
    parser = configparser.ConfigParser(delimiters=("=",), comment_prefixes=("#",),
                                       interpolation=None, strict=True,
                                       empty_lines_in_values=False)
    parser.optionxform = str
    with open(path, encoding="utf-8") as file:
        parser.read_file(file)
    return parser


def listed(value):
    """A key file's list: items each ended by a ';'."""
    if not value.endswith(";"):
        raise ValueError(f"the list '{value}' does not end with ';'")
    return value[:-1].split(";")


def only(items):
    if len(items) != 1:
        raise ValueError(f"one item expected, not {items}")
    return items[0]


@dataclass
class Menu:
    """What a context-menu entry shows and runs, whatever its format."""

    label: str
    icon: str
    command: str
    types: list
    for_many: bool


def dolphin(entry):
    # KIO service menu: the entry names its actions, each in a group of its own; a menu for any
    # number of files sets no X-KDE-MaxNumberOfUrls or X-KDE-RequiredNumberOfUrls.
    desktop = entry["Desktop Entry"]
    if desktop["Type"] != "Service":
        raise ValueError(f"Type={desktop['Type']}, not Service")
    action = entry[f"Desktop Action {only(listed(desktop['Actions']))}"]
    return Menu(action["Name"], action["Icon"], action["Exec"], listed(desktop["MimeType"]),
                not {"X-KDE-MaxNumberOfUrls", "X-KDE-RequiredNumberOfUrls"} & set(desktop))


def thunar(entry):
    # Thunar's "Send To": a desktop entry for an application, for any number of files.
    desktop = entry["Desktop Entry"]
    if desktop["Type"] != "Application":
        raise ValueError(f"Type={desktop['Type']}, not Application")
    return Menu(desktop["Name"], desktop["Icon"], desktop["Exec"], listed(desktop["MimeType"]),
                True)


def caja(entry):
    # FileManager-Actions: the action names its profiles, each in a group of its own, which says
    # what it applies to and runs; without SelectionCount, any number of files.
    desktop = entry["Desktop Entry"]
    if desktop["Type"] != "Action":
        raise ValueError(f"Type={desktop['Type']}, not Action")
    profile = entry[f"X-Action-Profile {only(listed(desktop['Profiles']))}"]
    return Menu(desktop["Name"], desktop["Icon"], profile["Exec"], listed(profile["MimeTypes"]),
                profile.get("SelectionCount", ">0") == ">0")


def nemo(entry):
    # Nemo's action: "notnone" is a selection of one or more.
    action = entry["Nemo Action"]
    return Menu(action["Name"], action["Icon-Name"], action["Exec"],
                listed(action["Mimetypes"]), action["Selection"].lower() == "notnone")


ENTRIES = {
    "dolphin-servicemenu.desktop": dolphin,
    "thunar-sendto.desktop": thunar,
    "caja-action.desktop": caja,
    "nemo.nemo_action": nemo,
}


def mime_folders():
    data_dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    return [Path(folder, "mime") for folder in data_dirs.split(":")
            if Path(folder, "mime", "globs2").is_file()]


def mime_database():
    """The system's MIME database: the type of each photo extension, and each alias's type."""
    types, aliases = {}, {}
    for folder in mime_folders():
        for line in (folder / "globs2").read_text(encoding="utf-8").splitlines():
            if line.startswith("#"):
                continue
            mime_type, glob = line.split(":")[1:3]
            extension = glob.removeprefix("*.").lower()
            if extension in PHOTO_EXTENSIONS:
                types.setdefault(extension, set()).add(mime_type)
        for line in (folder / "aliases").read_text(encoding="utf-8").splitlines():
            alias, mime_type = line.split()
            aliases[alias] = mime_type
    return types, aliases


class FileManagerEntries(unittest.TestCase):
    program = icon = entries_dir = None

    def menu(self, name):
        return ENTRIES[name](read_key_file(self.entries_dir / name))

    def test_label_and_icon(self):
        for name in ENTRIES:
            with self.subTest(entry=name):
                menu = self.menu(name)
                self.assertEqual(menu.label, LABEL)
                self.assertEqual(menu.icon, self.icon)

    def test_one_process_for_all_selected_paths(self):
        # %F is the list of local paths; %f would start the program once per file.
        for name in ENTRIES:
            with self.subTest(entry=name):
                self.assertEqual(self.menu(name).command.split(), [self.program, "%F"])

    def test_one_or_many_selected(self):
        for name in ENTRIES:
            with self.subTest(entry=name):
                self.assertTrue(self.menu(name).for_many)

    def test_folders(self):
        for name in ENTRIES:
            with self.subTest(entry=name):
                self.assertIn(FOLDER_TYPE, self.menu(name).types)

    def test_every_photo_type_of_the_mime_database(self):
        types, _ = mime_database()
        self.assertEqual(set(types), set(PHOTO_EXTENSIONS), "the MIME database lacks photo names")
        for name in ENTRIES:
            with self.subTest(entry=name):
                listed_types = set(self.menu(name).types)
                for extension, extension_types in types.items():
                    self.assertTrue(extension_types & listed_types,
                                    f"no type of .{extension} ({extension_types})")

    def test_only_photo_types(self):
        # An alias counts as its type: a desktop may tell image/heic from image/heif.
        types, aliases = mime_database()
        photo_types = set().union(*types.values())
        for name in ENTRIES:
            with self.subTest(entry=name):
                for mime_type in set(self.menu(name).types) - {FOLDER_TYPE}:
                    self.assertIn(aliases.get(mime_type, mime_type), photo_types)


if __name__ == "__main__":
    FileManagerEntries.program, FileManagerEntries.icon = sys.argv[1:3]
    FileManagerEntries.entries_dir = Path(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
