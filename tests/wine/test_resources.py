#!/usr/bin/env python3
"""Checks the compiled Quorvel.exe and Vantrel.dll without running them.

Walks the PE headers, the import and export tables and the resource
directory of dist/Quorvel.exe and dist/Vantrel.dll and checks, field by
field, the dialog template, the icon group and its images, the manifest and
the version resource, and that both files need nothing beyond Windows' own
DLLs (and Vantrel.dll).  Needs no Wine.

    test_resources.py --dist DIST [--helpers HELPERS]

Exit code 0 when every check passes.
"""

import argparse
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import mkicon  # noqa: E402

RT_ICON = 3
RT_DIALOG = 5
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
LANG_EN_US = 1033

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2

# Windows' own DLLs that the program may import, and its companion library.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "setupapi.dll", "gdi32.dll", "msvcrt.dll"}
COMPANION_DLL = "vantrel.dll"
DS_SETFONT = 0x40


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def expect_equal(what, actual, expected):
    if actual != expected:
        raise CheckFailed("%s is %r, expected %r" % (what, actual, expected))


# --- PE image -------------------------------------------------------------

class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.path = path
        d = self.data
        expect(d[:2] == b"MZ", "%s: no MZ header" % path)
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        expect(d[pe:pe + 4] == b"PE\0\0", "%s: no PE signature" % path)
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", d, optional)[0]
        expect(self.magic == 0x10B, "%s: not a PE32 image (optional header magic 0x%x)" % (path, self.magic))
        self.subsystem = struct.unpack_from("<H", d, optional + 68)[0]
        directory_count = struct.unpack_from("<I", d, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", d, optional + 96 + 8 * i)
                            for i in range(min(directory_count, 16))]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((vaddr, max(vsize, raw_size), raw_ptr, raw_size))

    def offset(self, rva):
        for vaddr, size, raw_ptr, raw_size in self.sections:
            if vaddr <= rva < vaddr + size:
                expect(rva - vaddr < raw_size, "RVA 0x%x lies in uninitialised data" % rva)
                return raw_ptr + rva - vaddr
        raise CheckFailed("RVA 0x%x is in no section" % rva)

    def read(self, rva, size):
        start = self.offset(rva)
        return self.data[start:start + size]

    def cstring(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imports(self):
        """{dll name: [imported names, or '#ordinal']}."""
        rva, _ = self.directory(1)
        result = {}
        if rva == 0:
            return result
        while True:
            lookup, _, _, name_rva, thunk = struct.unpack("<IIIII", self.read(rva, 20))
            if name_rva == 0:
                break
            names = []
            entry = lookup or thunk
            while True:
                value = struct.unpack("<I", self.read(entry, 4))[0]
                if value == 0:
                    break
                if value & 0x80000000:
                    names.append("#%d" % (value & 0xFFFF))
                else:
                    names.append(self.cstring(value + 2))
                entry += 4
            result[self.cstring(name_rva)] = names
            rva += 20
        return result

    def exports(self):
        """The names in the export table."""
        rva, _ = self.directory(0)
        if rva == 0:
            return []
        fields = struct.unpack("<IIHHIIIIIII", self.read(rva, 40))
        name_count, names_rva = fields[7], fields[9]
        return [self.cstring(struct.unpack("<I", self.read(names_rva + 4 * i, 4))[0])
                for i in range(name_count)]

    def resources(self):
        """{type: {name: {language: bytes}}}; names and types are ints, or
        strings for named entries."""
        root, _ = self.directory(2)
        expect(root != 0, "%s has no resource directory" % self.path)

        def name_of(value):
            if value & 0x80000000:
                at = root + (value & 0x7FFFFFFF)
                length = struct.unpack("<H", self.read(at, 2))[0]
                return self.read(at + 2, 2 * length).decode("utf-16-le")
            return value

        def walk(offset, depth):
            _, _, _, _, named, ids = struct.unpack("<IIHHHH", self.read(root + offset, 16))
            table = {}
            for i in range(named + ids):
                name, target = struct.unpack("<II", self.read(root + offset + 16 + 8 * i, 8))
                if target & 0x80000000:
                    expect(depth < 2, "resource directory nested too deep")
                    table[name_of(name)] = walk(target & 0x7FFFFFFF, depth + 1)
                else:
                    expect(depth == 2, "resource data at directory level %d" % depth)
                    data_rva, size, _, _ = struct.unpack("<IIII", self.read(root + target, 16))
                    table[name_of(name)] = self.read(data_rva, size)
            return table

        return walk(0, 0)


def resource(tree, kind, name, language=LANG_EN_US):
    expect(kind in tree, "no resource of type %s" % kind)
    expect(name in tree[kind], "no resource %s of type %s (have %s)" % (name, kind, sorted(tree[kind])))
    languages = tree[kind][name]
    expect(language in languages, "resource %s/%s has languages %s, not %d"
           % (kind, name, sorted(languages), language))
    return languages[language]


# --- Dialog template ------------------------------------------------------

class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def align(self, boundary):
        self.at = (self.at + boundary - 1) // boundary * boundary

    def string(self):
        end = self.at
        while struct.unpack_from("<H", self.data, end)[0] != 0:
            end += 2
        text = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return text

    def string_or_ordinal(self):
        """None for 0x0000, ('ordinal', n) for 0xFFFF n, else the string."""
        first = struct.unpack_from("<H", self.data, self.at)[0]
        if first == 0x0000:
            self.at += 2
            return None
        if first == 0xFFFF:
            self.at += 2
            return ("ordinal", self.take("H"))
        return self.string()


def parse_dialog(data):
    r = Reader(data)
    version, signature = struct.unpack_from("<HH", data, 0)
    expect(not (version == 1 and signature == 0xFFFF), "the dialog is an extended template (DLGTEMPLATEEX)")
    dialog = {}
    (dialog["style"], dialog["exstyle"], dialog["cdit"], x, y, cx, cy) = r.take("IIHhhhh")
    dialog["rect"] = (x, y, cx, cy)
    dialog["menu"] = r.string_or_ordinal()
    dialog["class"] = r.string_or_ordinal()
    dialog["caption"] = r.string()
    if dialog["style"] & DS_SETFONT:
        dialog["font"] = (r.take("H"), r.string())
    dialog["controls"] = []
    for _ in range(dialog["cdit"]):
        r.align(4)
        control = {}
        (control["style"], control["exstyle"], x, y, cx, cy, control["id"]) = r.take("IIhhhhH")
        control["rect"] = (x, y, cx, cy)
        control["class"] = r.string_or_ordinal()
        # A lone zero word is "no menu/class" in the header but the empty
        # string as a control's title.
        title = r.string_or_ordinal()
        control["title"] = "" if title is None else title
        extra = r.take("H")
        control["creation data"] = data[r.at:r.at + extra]
        r.at += extra
        dialog["controls"].append(control)
    expect(all(b == 0 for b in data[r.at:]) and len(data) - r.at < 4,
           "%d unexpected bytes after the last control" % (len(data) - r.at))
    return dialog


# The STATIC class as windres writes it for CONTROL ..., "STATIC", ...: the
# class name as a string, not the predefined-class ordinal 0x0082.
STATIC_CLASS = "STATIC"

EXPECTED_DIALOG = [
    ("style", 0x90C008C4),
    ("exstyle", 0),
    ("cdit", 2),
    ("rect", (0, 0, 190, 34)),
    ("menu", None),
    ("class", None),
    ("caption", ""),
    ("font", (8, "MS Sans Serif")),
]

EXPECTED_CONTROLS = [
    {"style": 0x50000003, "exstyle": 0, "rect": (9, 7, 20, 20), "id": 0xFFFF,
     "class": STATIC_CLASS, "title": ("ordinal", 101), "creation data": b""},
    {"style": 0x50020000, "exstyle": 0, "rect": (38, 8, 145, 17), "id": 1000,
     "class": STATIC_CLASS, "title": "", "creation data": b""},
]


def check_dialog(exe):
    dialog = parse_dialog(resource(exe.resources(), RT_DIALOG, 102))
    for field, expected in EXPECTED_DIALOG:
        expect_equal("dialog " + field, dialog.get(field), expected)
    for number, (control, expected) in enumerate(zip(dialog["controls"], EXPECTED_CONTROLS), 1):
        for field, value in expected.items():
            expect_equal("control %d %s" % (number, field), control[field], value)
    return "dialog 102: standard template, style 0x%08X, %d controls as expected" % (
        dialog["style"], len(dialog["controls"]))


# --- Icon -----------------------------------------------------------------

def icon_pixels(image):
    """Palette colours of the non-transparent pixels of a 4 bpp icon image."""
    size, width, height2, _, bits = struct.unpack_from("<IiiHH", image, 0)
    height = height2 // 2
    palette = [tuple(image[size + 4 * i + 2 - c] for c in range(3)) for i in range(16)]
    xor_stride = ((width * 4 + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    xor_at = size + 64
    and_at = xor_at + xor_stride * height
    colours = []
    for y in range(height):
        for x in range(width):
            transparent = image[and_at + y * and_stride + x // 8] & (0x80 >> (x % 8))
            if not transparent:
                byte = image[xor_at + y * xor_stride + x // 2]
                colours.append(palette[(byte >> 4) if x % 2 == 0 else (byte & 0x0F)])
    return colours


def check_icon(exe):
    tree = exe.resources()
    group = resource(tree, RT_GROUP_ICON, 101)
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    expect_equal("icon group type", (reserved, kind), (0, 1))
    expect_equal("icon group image count", count, 2)
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    expect_equal("icon sizes", sorted((e[0], e[1]) for e in entries), [(16, 16), (32, 32)])

    # The images must be exactly what the generator makes of the description.
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(os.path.join(root, "res", "icon.txt"), encoding="ascii") as f:
        _, described = mkicon.parse_description(f.read())
    generated = {(w, h): mkicon.encode_image(w, h, rows) for w, h, rows in described}

    for width, height, colours, _, planes, bits, size, number in entries:
        what = "icon image %dx%d" % (width, height)
        expect_equal(what + " colour count", colours, 16)
        expect_equal(what + " planes and bits", (planes, bits), (1, 4))
        image = resource(tree, RT_ICON, number)
        expect_equal(what + " size in the group", size, len(image))
        header = struct.unpack_from("<IiiHHI", image, 0)
        expect_equal(what + " bitmap header", header, (40, width, 2 * height, 1, 4, 0))
        expect(image == generated.get((width, height)),
               what + " differs from what tools/mkicon.py makes of res/icon.txt")
        pixels = icon_pixels(image)
        expect(0 < len(pixels) < width * height, what + " has no transparent or no opaque pixels")
        expect((0xFF, 0x00, 0x00) in pixels, what + " shows no red")
        expect((0x80, 0x80, 0x80) in pixels and (0xC0, 0xC0, 0xC0) in pixels, what + " shows no greys")
    return "icon group 101: 32x32 and 16x16, 16 colours, 4 bpp, images as generated"


# --- Manifest and version -------------------------------------------------

def check_manifest(exe):
    manifest = resource(exe.resources(), RT_MANIFEST, 1)
    root = ElementTree.fromstring(manifest)
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    expect_equal("requested execution levels", levels, ["asInvoker"])
    return "manifest 1: requestedExecutionLevel asInvoker"


def version_blocks(data, at=0):
    """Parses one VS_VERSIONINFO-style block: (key, value bytes, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    r = Reader(data)
    r.at = at + 6
    key = r.string()
    r.align(4)
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[r.at:r.at + value_size]
    r.at += value_size
    children = []
    r.align(4)
    while r.at < end:
        child = version_blocks(data, r.at)
        children.append(child)
        r.at += struct.unpack_from("<H", data, r.at)[0]
        r.align(4)
    return key, value, children


def project_version():
    """The project's version as CMakeLists.txt gives it, with its fourth part."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        text = f.read()
    numbers = re.search(r"project\(Quorvel VERSION (\d+)\.(\d+)\.(\d+)", text).groups()
    return tuple(int(n) for n in numbers) + (0,)


def check_version(exe, description="USB keypad installation repair", filename="Quorvel.exe"):
    """The file's version resource: the project version, the product's names
    and the file's own."""
    version = project_version()
    dotted = ".".join(str(n) for n in version)
    key, fixed, children = version_blocks(resource(exe.resources(), RT_VERSION, 1))
    expect_equal("version resource key", key, "VS_VERSION_INFO")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
    expect_equal("VS_FIXEDFILEINFO signature", signature, 0xFEEF04BD)
    for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        expect_equal(what + " version", (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), version)
    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for table_key, _, values in tables:
                expect_equal("string table", table_key.upper(), "040904B0")
                for name, value, _ in values:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    for name, expected in (("CompanyName", "Korvan"), ("ProductName", "Quorvel"),
                           ("FileDescription", description), ("OriginalFilename", filename),
                           ("FileVersion", dotted), ("ProductVersion", dotted)):
        expect_equal(name, strings.get(name), expected)
    return "%s version 1: %s, Korvan / Quorvel / %s" % (filename, dotted, strings["FileDescription"])


# --- PE headers and imports -----------------------------------------------

def check_exe_image(exe):
    expect_equal("machine", hex(exe.machine), hex(IMAGE_FILE_MACHINE_I386))
    expect_equal("subsystem", exe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)
    return "Quorvel.exe: i386, Windows GUI subsystem"


def check_imports(image, allowed, required):
    imports = image.imports()
    name = os.path.basename(image.path)
    for dll, names in sorted(imports.items()):
        print("    %s imports %s: %s" % (name, dll, ", ".join(names)))
    unexpected = sorted(dll for dll in imports if dll.lower() not in allowed)
    expect(not unexpected, "%s imports non-system DLLs: %s" % (name, ", ".join(unexpected)))
    lowered = {dll.lower(): names for dll, names in imports.items()}
    for dll, function in required:
        expect(function in lowered.get(dll, []), "%s does not import %s by name from %s" % (name, function, dll))
    return "%s imports only %s" % (name, ", ".join(sorted(imports)))


def check_vantrel(dll):
    expect_equal("Vantrel.dll machine", hex(dll.machine), hex(IMAGE_FILE_MACHINE_I386))
    expect(dll.characteristics & 0x2000, "Vantrel.dll is not marked as a DLL")
    expect_equal("Vantrel.dll exports", dll.exports(), ["Vantrel_SetWindowToForeground"])
    return "Vantrel.dll: i386 DLL exporting Vantrel_SetWindowToForeground"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--helpers")
    args = parser.parse_args(argv)

    try:
        exe = PeImage(os.path.join(args.dist, "Quorvel.exe"))
        dll = PeImage(os.path.join(args.dist, "Vantrel.dll"))
        probe = PeImage(os.path.join(args.dist, "QuorvelProbe.exe"))
    except (OSError, CheckFailed) as error:
        print("FAIL  cannot read the build: %s" % error)
        return 1

    checks = [
        ("PE header", lambda: check_exe_image(exe)),
        ("imports of Quorvel.exe", lambda: check_imports(
            exe, SYSTEM_DLLS | {COMPANION_DLL}, [(COMPANION_DLL, "Vantrel_SetWindowToForeground")])),
        ("Vantrel.dll", lambda: check_vantrel(dll)),
        ("imports of Vantrel.dll", lambda: check_imports(dll, SYSTEM_DLLS, [])),
        ("dialog template", lambda: check_dialog(exe)),
        ("icon", lambda: check_icon(exe)),
        ("manifest", lambda: check_manifest(exe)),
        ("version", lambda: check_version(exe)),
        ("version of Vantrel.dll", lambda: check_version(dll, "Vantrel companion utility library", "Vantrel.dll")),
        ("version of QuorvelProbe.exe", lambda: check_version(
            probe, "Quorvel probe: devices, configuration check, watch", "QuorvelProbe.exe")),
    ]
    failures = 0
    for name, check in checks:
        try:
            print("ok    %s" % check())
        except (CheckFailed, struct.error, ValueError, ElementTree.ParseError) as error:
            failures += 1
            print("FAIL  %s: %s" % (name, error))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
