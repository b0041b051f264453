"""Loads the Nautilus extension with nautilus-python's bindings, as Nautilus 43 and later do, and
checks its menu: offered for one or many HEIC/HEIF photos and folders on the local disk and for
nothing else, and starting the program once with every selected path.

Usage: check_nautilus_extension.py EXTENSION PROGRAM ICON
Exits with 77 (skipped) where the bindings (Debian's python3-nautilus) are not installed.
"""

import importlib.util
import sys
import unittest
from unittest import mock

SKIPPED = 77
LABEL = "Convert to JPEG"

try:
    import gi

    gi.require_version("Nautilus", "4.0")
    from gi.repository import Gio, GLib, Nautilus  # noqa: F401 (the extension's import)
except (ImportError, ValueError) as error:
    print(f"Skipped: no nautilus-python bindings ({error}); install python3-nautilus")
    sys.exit(SKIPPED)


class SelectedFile:
    """The part of Nautilus.FileInfo that the extension asks, answered by GIO and the system's
    MIME database as Nautilus answers it."""

    def __init__(self, uri, folder=False):
        self.location = Gio.File.new_for_uri(uri)
        self.content_type = ("inode/directory" if folder else
                             Gio.content_type_guess(self.location.get_basename(), None)[0])

    def get_location(self):
        return self.location

    def is_directory(self):
        return self.content_type == "inode/directory"

    def is_mime_type(self, mime_type):
        return Gio.content_type_is_a(self.content_type, mime_type)


def photo(name):
    return SelectedFile(f"file:///home/ann/Photos%20from%20May/{name}")


def folder(path):
    return SelectedFile(f"file://{path}", folder=True)


# What is selected, and whether "Convert to JPEG" is offered for it.
SELECTIONS = {
    "one photo": ([photo("IMG_0001.HEIC")], True),
    "photos of each name": ([photo("a.heic"), photo("b.HEIF"), photo("c.hif")], True),
    "a folder": ([folder("/home/ann/Photos")], True),
    "photos and a folder": ([photo("a.heic"), folder("/home/ann/Photos")], True),
    "a JPEG": ([photo("a.jpg")], False),
    "a photo and a JPEG": ([photo("a.heic"), photo("a.jpg")], False),
    "a photo on a server": ([SelectedFile("sftp://server/IMG_0001.HEIC")], False),
    "nothing": ([], False),
}


def load_extension(path):
    spec = importlib.util.spec_from_file_location("extension", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class NautilusExtension(unittest.TestCase):
    extension = program = icon = None

    def menu_providers(self):
        return [value for value in vars(self.extension).values()
                if isinstance(value, type) and issubclass(value, Nautilus.MenuProvider)]

    def test_one_menu_provider(self):
        self.assertEqual(len(self.menu_providers()), 1)

    def test_offered(self):
        provider = only(self.menu_providers())()
        for name, (files, offered) in SELECTIONS.items():
            with self.subTest(selection=name):
                items = provider.get_file_items(files)
                self.assertEqual(len(items), 1 if offered else 0)
                # Nautilus before 43 passes its window first.
                self.assertEqual(len(provider.get_file_items(None, files)), len(items))
                for item in items:
                    self.assertEqual(item.props.label, LABEL)
                    self.assertEqual(item.props.icon, self.icon)

    def test_starts_the_program_with_every_path(self):
        provider = only(self.menu_providers())()
        for name, (files, offered) in SELECTIONS.items():
            if not offered:
                continue
            with self.subTest(selection=name), mock.patch.object(GLib, "spawn_async") as spawn:
                only(provider.get_file_items(files)).activate()
                paths = [file.get_location().get_path() for file in files]
                spawn.assert_called_once()
                self.assertEqual(spawn.call_args.args[0], [self.program, *paths])
                self.assertTrue(spawn.call_args.kwargs["flags"] & GLib.SpawnFlags.SEARCH_PATH)


def only(items):
    if len(items) != 1:
        raise AssertionError(f"one item expected, not {items}")
    return items[0]


if __name__ == "__main__":
    NautilusExtension.extension = load_extension(sys.argv[1])
    NautilusExtension.program, NautilusExtension.icon = sys.argv[2:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
