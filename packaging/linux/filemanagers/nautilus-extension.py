"""Nautilus's "Convert to JPEG" for HEIC/HEIF photos and folders, loaded by nautilus-python: it
starts Veltria HEIC Converter once with every selected path."""

from gi.repository import GLib, GObject, Nautilus

PROGRAM = "veltria-heic-converter"
LABEL = "Convert to JPEG"
# The MIME database files .heic, .heif and .hif under image/heif and knows image/heic as its
# alias; is_mime_type() resolves aliases, and a database that tells them apart still matches.
PHOTO_TYPES = ("image/heif", "image/heic")


def _convertible(file):
    # The program takes paths: files on a local disk, or on a server mounted through FUSE.
    if file.get_location().get_path() is None:
        return False
    return file.is_directory() or any(map(file.is_mime_type, PHOTO_TYPES))


def _convert(_item, paths):
    GLib.spawn_async([PROGRAM, *paths], flags=GLib.SpawnFlags.SEARCH_PATH)


class ConvertToJpegMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        # Nautilus 43 and later pass the selection alone, earlier ones the window before it.
        files = args[-1]
        if not files or not all(map(_convertible, files)):
            return []
        item = Nautilus.MenuItem(name="VeltriaHeicConverter::ConvertToJpeg", label=LABEL,
                                 icon=PROGRAM)
        item.connect("activate", _convert, [file.get_location().get_path() for file in files])
        return [item]
