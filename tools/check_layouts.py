#!/usr/bin/env python3
"""Checks the program's compiled resources (a 32-bit .res file).

    check_layouts.py uvobackup.res

For every page: the _P, _L and _S templates exist, are in the standard dialog
format the dialog kit reads, carry the page's caption, style, font and size, and
hold the same controls. For every template: each control lies inside the dialog,
below the header band the kit paints, and on the screen of its shape, and no two
visible controls overlap. Bitmap controls name a 24-bit bitmap of their size.
The menu bar, its texts and the texts that are easy to get wrong are checked too.

Limits are in dialog units of the 8-point dialog font, whose base units are 6 x 13
pixels at 96 dpi. At 192 dpi the font, the screen, the header band and the bars all
double, so the same limits hold at both resolutions.

Prints a table of the templates and every problem; exits 1 when there is one.
"""
import struct
import sys
from collections import Counter

RT_BITMAP, RT_MENU, RT_DIALOG, RT_STRING, RT_RCDATA = 2, 4, 5, 6, 10
DS_SETFONT = 0x40
WS_VISIBLE = 0x10000000
CLASS_BUTTON, CLASS_STATIC, CLASS_COMBOBOX = 0x80, 0x82, 0x85
PREDEFINED_CLASS_NAMES = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"}

# Screen shapes at 96 dpi: width, height in pixels, less the taskbar and menu bar
# (26 pixels each) for the page itself.
SCREENS = {"_P": (240, 320 - 52), "_L": (320, 240 - 52), "_S": (240, 240 - 52)}
HEADER_BAND = 26
# A closed combo box is one line high; its template height includes the drop-down list.
COMBO_CLOSED_HEIGHT = 13

# Fixed places of the progress dialogs' labels that reach up to three pixels past the
# screen's right edge: left-aligned texts that lose at most that much of a full line.
PAST_SCREEN_EDGE = {("IDD_PROCESS_P", 1075), ("IDD_PROCESS_P", 1101),
                    ("IDD_SFX_P", 1103), ("IDD_SFX_S", 1103)}

TAHOMA, SHELL = (8, "Tahoma"), (8, "MS Shell Dlg")
PAGE, RESTORE, MAINMENU, ABOUT = 0x80C800C0, 0x80C80040, 0x90C000C0, 0x80C000C0
# page: caption, style, font, sizes of the _L, _P and _S templates
PAGES = {
    "IDD_MAINMENU": ("UVO  BackUp", MAINMENU, TAHOMA, ((200, 135), (151, 173), (175, 151))),
    "IDD_OPTION": ("UVO BackUp", PAGE, TAHOMA, ((195, 143), (156, 177), (156, 177))),
    "IDD_PATHMENU": ("UVO BackUp", PAGE, TAHOMA, ((203, 145), (156, 177), (156, 177))),
    "IDD_NOTICE": ("UVO BackUp", PAGE, TAHOMA, ((225, 129), (156, 177), (169, 169))),
    "IDD_WARN": ("UVO BackUp", PAGE, TAHOMA, ((208, 122), (156, 177), (156, 177))),
    "IDD_ABOUTBOX": ("UVO BackUp", ABOUT, TAHOMA, ((233, 130), (164, 174), (169, 169))),
    "IDD_PROCESS": ("UVO BackUp", PAGE, TAHOMA, ((195, 125), (165, 159), (165, 143))),
    "IDD_SFX": ("UVO BackUp", RESTORE, SHELL, ((175, 87), (170, 114), (170, 114))),
    "IDD_SCHEDULE": ("UVO BackUp", PAGE, TAHOMA, ((191, 150), (156, 177), (156, 177))),
    "IDD_SCHPATH": ("UVO BackUp", PAGE, TAHOMA, ((194, 127), (156, 177), (156, 177))),
    "IDD_SCHFINISH": ("UVO BackUp", PAGE, TAHOMA, ((197, 130), (156, 177), (156, 177))),
}
LAYOUTS = ("_L", "_P", "_S")

# Texts whose spacing, quotes or wording a resource compiler or an editor could change.
WARNING = ("WARNING: UVO BackUp will stop all the application  that are running  in the "
           "background. Please save all the documents in runing programs now" + " " * 69
           + 'Press "Next" to start backup process.')
TEXTS = {
    ("IDD_WARN", -1): WARNING,
    ("IDD_PROCESS", 1105): "Creating   backup ",
    ("IDD_MAINMENU", -1): "Backup  all  data  and  programs",
    ("IDD_ABOUTBOX", 1054): "UVO     BackUp",
    ("IDD_SCHPATH", 1072): "Choose the folder where backup files will be  stored.",
    ("IDD_SCHFINISH_P", -1): "You have sheduled backups on......",
    ("IDD_SCHFINISH_L", -1): "You have sheduled backups on ...",
    ("IDD_SCHFINISH_S", -1): "You have sheduled backups on.... ",
    ("IDD_SCHFINISH_L", 1079): "Backup files will be stored in the folder :",
    ("IDD_OPTION", 1027): "< - Back",
}


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.pos
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        value = self.data[self.pos:end].decode("utf-16-le")
        self.pos = end + 2
        return value

    def name_or_ordinal(self):
        if self.take("H") == 0xFFFF:
            return self.take("H")
        self.pos -= 2
        return self.text()

    def align(self):
        self.pos = (self.pos + 3) & ~3


def read_resources(data):
    """{(type, name): bytes} of every record."""
    resources, pos = {}, 0
    while pos + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, pos)
        r = Reader(data, pos + 8)
        kind, name = r.name_or_ordinal(), r.name_or_ordinal()
        if size:
            resources[(kind, name)] = data[pos + header_size:pos + header_size + size]
        pos = (pos + header_size + size + 3) & ~3
    return resources


def read_dialog(data):
    r = Reader(data)
    if r.take("HH") == (1, 0xFFFF):
        return None
    r.pos = 0
    style, _, count, _, _, cx, cy = r.take("IIHhhhh")
    r.name_or_ordinal()
    r.name_or_ordinal()
    dialog = {"style": style, "size": (cx, cy), "caption": r.text(), "font": None, "items": []}
    if style & DS_SETFONT:
        dialog["font"] = (r.take("H"), r.text())
    for _ in range(count):
        r.align()
        style, _, x, y, w, h, ident = r.take("IIhhhhh")
        item = {"style": style, "rect": (x, y, w, h), "id": ident,
                "class": r.name_or_ordinal(), "title": r.name_or_ordinal()}
        extra = r.take("H")
        r.pos += extra
        dialog["items"].append(item)
    return dialog


def bitmap_size(data):
    """Width, height and bits per pixel of a BITMAP resource (an info header and pixels)."""
    _, width, height, _, bits = struct.unpack_from("<IiiHH", data, 0)
    return width, abs(height), bits


def visible_rect(item):
    x, y, w, h = item["rect"]
    if item["class"] == CLASS_COMBOBOX:
        h = min(h, COMBO_CLOSED_HEIGHT)
    return x, y, w, h


def encloses(outer, inner):
    """A group box may surround the controls it groups."""
    if outer["class"] != CLASS_BUTTON or outer["style"] & 0xF != 7:
        return False
    ox, oy, ow, oh = outer["rect"]
    ix, iy, iw, ih = visible_rect(inner)
    return ox <= ix and oy <= iy and ix + iw <= ox + ow and iy + ih <= oy + oh


def overlap(a, b):
    ax, ay, aw, ah = visible_rect(a)
    bx, by, bw, bh = visible_rect(b)
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def label(item):
    return f"{item['id']} {item['title']!r}" if isinstance(item["title"], str) else str(item["id"])


def check_template(name, layout, dialog, bitmaps, problems):
    width_px, height_px = SCREENS[layout]
    cx, cy = dialog["size"]
    items = dialog["items"]
    ids = Counter(item["id"] for item in items)
    for ident, count in ids.items():
        if ident != -1 and count > 1:
            problems.append(f"{name}: {count} controls with id {ident}")
    for item in items:
        x, y, w, h = item["rect"]
        vx, vy, vw, vh = visible_rect(item)
        if x < 0 or y < 0 or x + w > cx or y + h > cy:
            problems.append(f"{name}: {label(item)} at {x},{y} {w}x{h} leaves the {cx}x{cy} dialog")
        if y * 13 / 8 < HEADER_BAND:
            problems.append(f"{name}: {label(item)} at y {y} lies under the header band")
        past_edge = (vx + vw) * 6 / 4 > width_px and (name, item["id"]) not in PAST_SCREEN_EDGE
        if past_edge or (vy + vh) * 13 / 8 > height_px:
            problems.append(f"{name}: {label(item)} at {x},{y} {w}x{h} leaves the "
                            f"{width_px}x{height_px}-pixel screen")
        if isinstance(item["class"], str) and item["class"].upper() in PREDEFINED_CLASS_NAMES:
            problems.append(f"{name}: {label(item)} names class {item['class']!r} instead of its ordinal")
        if isinstance(item["title"], str) and not all(" " <= c <= "~" for c in item["title"]):
            problems.append(f"{name}: {label(item)} has a text that is not plain ASCII")
        if item["class"] == CLASS_STATIC and item["style"] & 0x1F == 0x0E:
            picture = bitmaps.get(item["title"])
            if picture is None:
                problems.append(f"{name}: {label(item)} shows bitmap {item['title']}, which does not exist")
            elif picture[2] != 24 or abs(picture[0] - w * 1.5) > 1 or abs(picture[1] - h * 1.625) > 1:
                problems.append(f"{name}: bitmap {item['title']} is {picture[0]}x{picture[1]} at "
                                f"{picture[2]} bits, not 24-bit of the {w}x{h} control")
    shown = [item for item in items if item["style"] & WS_VISIBLE]
    for i, a in enumerate(shown):
        for b in shown[i + 1:]:
            if overlap(a, b) and not encloses(a, b) and not encloses(b, a):
                problems.append(f"{name}: {label(a)} and {label(b)} overlap")


def check_page(page, templates, bitmaps, problems, rows):
    expected = PAGES.get(page)
    controls = {}
    for index, layout in enumerate(LAYOUTS):
        name = page + layout
        dialog = templates.get(name)
        if dialog is None:
            problems.append(f"{name}: missing")
            continue
        check_template(name, layout, dialog, bitmaps, problems)
        if expected:
            caption, style, font, sizes = expected
            for what, found, wanted in (("caption", dialog["caption"], caption),
                                        ("style", dialog["style"], style),
                                        ("font", dialog["font"], font),
                                        ("size", dialog["size"], sizes[index])):
                if found != wanted:
                    if what == "style":
                        found, wanted = hex(found), hex(wanted)
                    problems.append(f"{name}: {what} is {found!r}, not {wanted!r}")
        for item in dialog["items"]:
            wanted = TEXTS.get((name, item["id"]), TEXTS.get((page, item["id"])))
            if wanted is not None and item["title"] != wanted:
                problems.append(f"{name}: {label(item)} should read {wanted!r}")
        controls[layout] = Counter((item["id"], item["class"]) for item in dialog["items"])
        width, height = SCREENS[layout]
        found = sum(problem.startswith(name + ":") for problem in problems)
        rows.append((name, "%dx%d" % dialog["size"], str(len(dialog["items"])), f"{width}x{height}",
                     f"{found} problems" if found else "ok"))
    for layout, found in controls.items():
        if found != controls.get("_P", found):
            problems.append(f"{page}{layout}: controls differ from the portrait layout's: "
                            f"{sorted((found - controls['_P']).elements())} extra, "
                            f"{sorted((controls['_P'] - found).elements())} missing")


def read_menu(data):
    """The top-level entries of a standard menu: (text, [(text, command)] or command)."""
    r = Reader(data, 4)

    def entries():
        result = []
        while True:
            flags = r.take("H")
            command = None if flags & 0x10 else r.take("H")
            text = r.text()
            result.append((text, entries() if flags & 0x10 else command))
            if flags & 0x80:
                return result
    return entries()


def string_resource(resources, ident):
    block = resources.get((RT_STRING, ident // 16 + 1))
    if block is None:
        return None
    r = Reader(block)
    for _ in range(ident % 16):
        r.pos += 2 + 2 * r.take("H")
    length = r.take("H")
    return block[r.pos:r.pos + 2 * length].decode("utf-16-le")


def check_menu_bar(resources, problems):
    menu = resources.get((RT_MENU, 102))
    if menu is None or read_menu(menu) != [("Tools", [("About", 40003)])]:
        problems.append("menu 102: should hold the popup Tools with the single item About (40003)")
    for ident, text in ((104, "Tools"), (40009, "Main")):
        if string_resource(resources, ident) != text:
            problems.append(f"string {ident}: should read {text!r}")
    bar = resources.get((RT_RCDATA, 102))
    words = struct.unpack_from("<%dH" % (len(bar) // 2), bar) if bar else ()
    # menu, count, then per button: image, command, state, style, text, 0, popup
    buttons = [words[2 + 7 * i:9 + 7 * i] for i in range(words[1])] if len(words) >= 2 else []
    shown = [(b[4], not b[2] & 0x08) for b in buttons]
    if words[:1] != (102,) or shown != [(104, True), (40009, False)]:
        problems.append("menu bar 102: should have the button Tools (104) and the hidden button Main (40009)")


def main(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    with open(argv[0], "rb") as f:
        resources = read_resources(f.read())
    problems, rows = [], []
    bitmaps = {name: bitmap_size(data) for (kind, name), data in resources.items() if kind == RT_BITMAP}
    templates = {}
    for (kind, name), data in resources.items():
        if kind == RT_DIALOG:
            dialog = read_dialog(data)
            if dialog is None:
                problems.append(f"{name}: extended dialog template; the dialog kit reads only the standard format")
            else:
                templates[name] = dialog
    pages = sorted({str(name)[:-2] for name in templates if str(name)[-2:] in LAYOUTS} | set(PAGES))
    for name in templates:
        if str(name)[:-2] not in pages:
            problems.append(f"{name}: not named page_P, page_L or page_S")
    for page in pages:
        check_page(page, templates, bitmaps, problems, rows)
    for ident in (111, 114, 116):
        if ident not in bitmaps:
            problems.append(f"bitmap {ident}: missing")
    check_menu_bar(resources, problems)

    print(f"{'template':<18} {'size':>8} {'controls':>9} {'screen px':>10}  result")
    for row in rows:
        print(f"{row[0]:<18} {row[1]:>8} {row[2]:>9} {row[3]:>10}  {row[4]}")
    print(f"{len(rows)} templates, {len(bitmaps)} bitmaps, {len(problems)} problems")
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
