#!/usr/bin/env python3
"""Helper of compare-builds.sh: draws the fixtures, lists the runs, tells
how two video-memory dumps differ, and sums the results up.

  compare_builds.py fixtures DIR       draw pictures, encode them with cjpeg, edit bytes
  compare_builds.py runs DIR           the run list (one run a line: id|machine|program|file|shots)
  compare_builds.py pngdiff A.png B.png
  compare_builds.py textdiff A B
  compare_builds.py summary WORKDIR SHOWN  (reads results.tsv, runs.tsv, runs/ID/details)
"""
import os
import random
import subprocess
import sys
import zlib

# ---------------------------------------------------------------- pictures


def _rows(width, height, seed):
    """Photo-like RGB rows: gradients, hard edges, stripes and noise, so
    that every decoder stage (DC, many AC terms, clamping) has work. Built a
    row at a time with bytes.translate so that 3 megapixels take a second."""
    rng = random.Random(seed)
    shift = [bytes((i + k) & 255 for i in range(256)) for k in range(256)]
    half = [bytes((i * k) >> 8 for i in range(256)) for k in range(256)]
    xr = bytes((x * 255 // max(1, width - 1)) & 255 for x in range(width))
    xg = bytes((128 + (x * 37 // 10) % 256 // 2 + (60 if (x // 7) % 5 == 0 else 0)) & 255 for x in range(width))
    checker = [bytes(230 if ((x >> 5) + k) & 1 else 25 for x in range(width)) for k in range(2)]
    noise = [bytes(rng.randrange(0, 48) for _ in range(width)) for _ in range(17)]
    for y in range(height):
        yr = (y * 255 // max(1, height - 1)) & 255
        r = xr.translate(shift[(yr * 3) & 255])
        g = xg.translate(half[128 + (y * 7) % 128])
        n = noise[(y * 5) % 17]
        b = bytes(a ^ c for a, c in zip(checker[(y >> 5) & 1], n)) if y % 3 else checker[(y >> 5) & 1]
        row = bytearray(3 * width)
        row[0::3] = r
        row[1::3] = g
        row[2::3] = b
        yield bytes(row)


def write_ppm(path, width, height, seed):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in _rows(width, height, seed):
            f.write(row)


def write_pgm(path, width, height, seed):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        for row in _rows(width, height, seed):
            # The grey level mixes the red and blue rows (edges and noise both).
            f.write(bytes((a + 2 * c) // 3 for a, c in zip(row[0::3], row[2::3])))


# name, width, height, grey, cjpeg options
PICTURES = [
    ("C420", 1001, 703, False, ["-sample", "2x2", "-quality", "85"]),  # partial MCUs both ways
    ("C422", 800, 600, False, ["-sample", "2x1", "-quality", "90"]),
    ("C444", 333, 237, False, ["-sample", "1x1", "-quality", "75"]),  # smaller than the screen
    ("GREY", 700, 500, True, ["-grayscale", "-quality", "80"]),
    ("R420", 640, 480, False, ["-sample", "2x2", "-restart", "1"]),  # a restart every MCU row
    ("R422B", 517, 389, False, ["-sample", "2x1", "-restart", "3B", "-optimize"]),
    ("RGREY", 300, 200, True, ["-grayscale", "-restart", "7B"]),
    ("W5000", 5000, 240, False, ["-sample", "2x2", "-quality", "80"]),
    ("W2600", 2600, 400, False, ["-sample", "1x1", "-quality", "80"]),
    ("TALL", 640, 5000, False, ["-sample", "2x2", "-quality", "70"]),  # more lines than video memory
]


def segments(data):
    """(marker, offset of its FF) for every marker segment up to SOS."""
    out = []
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker = data[i + 1]
        out.append((marker, i))
        if marker == 0xDA:
            break
        i += 2 + (data[i + 2] << 8 | data[i + 3])
    return out


def offset_of(data, marker):
    for m, at in segments(data):
        if m == marker:
            return at
    raise SystemExit("marker %02X not found" % marker)


def restart_markers(data):
    sos = offset_of(data, 0xDA)
    start = sos + 2 + (data[sos + 2] << 8 | data[sos + 3])
    return [i for i in range(start, len(data) - 1) if data[i] == 0xFF and 0xD0 <= data[i + 1] <= 0xD7]


def make_fixtures(directory):
    source = os.path.join(directory, "src")
    os.makedirs(source, exist_ok=True)
    made = {}
    for seed, (name, width, height, grey, options) in enumerate(PICTURES):
        picture = os.path.join(source, name + (".pgm" if grey else ".ppm"))
        (write_pgm if grey else write_ppm)(picture, width, height, seed)
        out = os.path.join(directory, name + ".JPG")
        subprocess.run(["cjpeg", *options, "-outfile", out, picture], check=True)
        with open(out, "rb") as f:
            made[name] = f.read()

    def put(name, data):
        with open(os.path.join(directory, name + ".JPG"), "wb") as f:
            f.write(data)

    # Two and three pictures in one file, for -y.
    put("MULTI", made["C444"] + made["GREY"])
    put("MULTI3", made["R422B"] + made["C420"] + made["RGREY"])
    # Malformed files: the error paths must not change either.
    c420 = made["C420"]
    put("TRUNC", c420[: len(c420) * 3 // 5])  # ends inside the scan
    sof = offset_of(c420, 0xC0)
    put("TRUNCH", c420[: sof + 7])  # ends inside the frame header
    bad = bytearray(c420)
    bad[sof + 1] = 0xC2  # progressive, which the viewer does not decode
    put("BADSOF", bytes(bad))
    bad = bytearray(c420)
    bad[offset_of(c420, 0xC4)] = 0x00  # a DHT marker without its FF
    put("BADMK", bytes(bad))
    bad = bytearray(made["R420"])
    third = restart_markers(made["R420"])[2]
    bad[third + 1] = 0xD0 + (bad[third + 1] - 0xD0 + 3) % 8  # out of sequence
    put("BADRST", bytes(bad))
    grey = made["GREY"]
    put("MULTIT", made["C444"] + grey[: len(grey) // 2])  # the second picture cut short
    put("EMPTY", b"")
    # Host folders for the launcher's runs: paths, two files of one name
    # (told apart by an alias), a name without its extension, a name in
    # code page 932's range and one that begins with '-'.
    for folder, names in (("d1", ("C420.JPG", "pic.jpg", "-dash.jpg")),
                          ("d2", ("C420.JPG", "\u5199\u771f.jpg", "TRUNC.JPG"))):
        os.makedirs(os.path.join(directory, folder), exist_ok=True)
        for name in names:
            source_name = "TRUNC" if name == "TRUNC.JPG" else ("GREY" if name.startswith("-") else "C420")
            data = made[source_name] if source_name in made else c420[: len(c420) * 3 // 5]
            with open(os.path.join(directory, folder, name), "wb") as f:
                f.write(data)


# --------------------------------------------------------------- the runs

MODES = ["-m0", "-m1", "-m2", "-m3", "-m5", "-m6", "-m8"]
OFFSETS = ["-o0", "-o1", "-o-7", "-o100", "-o3000", "-o-3000"]
LIMITS = ["", "-l640", "-l2044"]
KEY_SCRIPTS = [
    "up*20,left*5,space",
    "shift+right,shift+down,2,pause:30,x,8,tab,return,left*300,space",
    "6,pause:200,4,right*2000,down*700,esc",
]


def make_runs(directory):
    files = sorted(n for n in os.listdir(directory) if n.endswith(".JPG"))
    files.append("NOFILE.JPG")  # no such file
    runs = []  # (machine options, program options, file, screenshots)

    def add(machine, program, name, shots=False):
        runs.append((machine, [o for o in program if o], name, shots))

    for name in files:
        for mode in MODES:
            for offset in OFFSETS:
                for limit in LIMITS:
                    for y in ("", "-y"):
                        add([], ["-w0", mode, offset, limit, y], name)
    # Trace messages (-i2), and the quiet level.
    for name in files:
        for mode in ("-m0", "-m3", "-m5", "-m8"):
            for info in ("-i0", "-i2"):
                add([], ["-w0", info, mode, "-y"], name)
    # Viewing: key scripts drive the scrolling, with a screenshot at every key wait.
    for name in files:
        for mode in ("-m0", "-m3", "-m6"):
            for script in KEY_SCRIPTS:
                for info in ("-i1", "-i2"):
                    add(["--keys=" + script], ["-w1", info, mode, "-o100", "-y"], name, True)
    # Monitor types and screen clearing.
    for name in ("C420.JPG", "W2600.JPG", "TALL.JPG", "MULTI.JPG", "C444.JPG"):
        for monitor in ("-d1", "-d2", "-d3", "-d4"):
            for clear in ("-c0", "-c1", "-c2"):
                add(["--keys=up*30,right*40,space"], ["-w1", monitor, clear, "-m0", "-y"], name, True)
    # Smaller machines: less video memory, little or no EMS, a failing EMS.
    for name in ("TALL.JPG", "W5000.JPG", "W2600.JPG", "C420.JPG"):
        for machine in (["--vram=1"], ["--vram=2"], ["--ems=none"], ["--ems=4"], ["--ems-fault=map:3"],
                        ["--far-heap=64"]):
            for mode in ("-m0", "-m3", "-m5"):
                add(machine, ["-w0", mode], name)
    # Wildcards: the file list and ESC ending it.
    for pattern in ("C4*.JPG", "*.JPG", "R?2*.JPG"):
        for mode in ("-m3", "-m8"):
            add([], ["-w0", mode, "-y"], pattern)
            add(["--keys=space,down*50,space,esc"], ["-w1", mode], pattern, True)

    # The launcher over host paths: "kirimon:" before the arguments it
    # takes (several, split at spaces), "<FILE" for a run on standard input.
    launcher = [
        "d1/C420.JPG",
        "d1/pic",
        "d1/C420.JPG d2/C420.JPG",
        "d1/C420.JPG d2/TRUNC.JPG d2/\u5199\u771f.jpg",
        "d2/TRUNC.JPG C444.JPG",
        "NOFILE.JPG d1/pic.jpg",
        "d1/*.JPG",
        "d2",
        "-- d1/-dash.jpg",
        "<C420.JPG",
        "<BADSOF.JPG",
        "<EMPTY.JPG",
    ]
    for arguments in launcher:
        for mode in ("-m0", "-m3", "-m8"):
            add([], ["-w0", mode], "kirimon:" + arguments)
        add(["--keys=space,down*50,space,esc"], ["-w1", "-m3"], "kirimon:" + arguments, True)

    for i, (machine, program, name, shots) in enumerate(runs):
        # "|" rather than a tab: the shell's read would merge the tabs around an empty field.
        print("r%05d|%s|%s|%s|%d" % (i, " ".join(machine), " ".join(program), name, shots))


# ------------------------------------------------------------- PNG pixels


def png_pixels(path):
    """(width, height, bytes per pixel, raw pixel rows) of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    i = 8
    idat = []
    while i < len(data):
        length = int.from_bytes(data[i : i + 4], "big")
        kind = data[i + 4 : i + 8]
        body = data[i + 8 : i + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour, interlace = body[8], body[9], body[12]
            if depth != 8 or interlace != 0 or colour not in (0, 2, 4, 6):
                raise ValueError("unsupported PNG layout")
            bpp = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat.append(body)
        i += 12 + length
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    out = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        if kind == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for x in range(stride):
                left = line[x - bpp] if x >= bpp else 0
                line[x] = (line[x] + ((left + previous[x]) >> 1)) & 255
        elif kind == 4:
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b = previous[x]
                c = previous[x - bpp] if x >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        out[y * stride : (y + 1) * stride] = line
        previous = line
    return width, height, bpp, bytes(out)


def png_diff(a, b):
    """Prints how the pixels of two PNGs differ; exit 0 when they are equal."""
    try:
        wa, ha, pa, da = png_pixels(a)
        wb, hb, pb, db = png_pixels(b)
    except (OSError, ValueError, zlib.error) as e:
        print("unreadable PNG (%s)" % e)
        return 1
    if (wa, ha, pa) != (wb, hb, pb):
        print("size %dx%d vs %dx%d" % (wa, ha, wb, hb))
        return 1
    if da == db:
        print("pixels equal")
        return 0
    stride = wa * pa
    differing = 0
    first = None
    for y in range(ha):
        ra, rb = da[y * stride : (y + 1) * stride], db[y * stride : (y + 1) * stride]
        if ra == rb:
            continue
        for x in range(wa):
            if ra[x * pa : (x + 1) * pa] != rb[x * pa : (x + 1) * pa]:
                differing += 1
                if first is None:
                    first = (x, y, ra[x * pa : (x + 1) * pa].hex(), rb[x * pa : (x + 1) * pa].hex())
    print("%d pixels differ, first at (%d,%d): %s vs %s" % ((differing,) + first))
    return 1


def text_diff(a, b):
    """Prints the first line where two outputs differ, both sides quoted."""
    with open(a, "rb") as f:
        la = f.read().split(b"\n")
    with open(b, "rb") as f:
        lb = f.read().split(b"\n")
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            show = lambda line: repr(line.decode("utf-8", "replace"))
            print("line %d: %s vs %s" % (i + 1, show(x), show(y)))
            return 1
    if len(la) != len(lb):
        print("%d lines vs %d lines (one ends early)" % (len(la) - 1, len(lb) - 1))
        return 1
    print("equal")
    return 0


# ---------------------------------------------------------------- summary


def summary(work, shown):
    rows = []
    with open(os.path.join(work, "results.tsv")) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 7:
                rows.append(parts)
    with open(os.path.join(work, "runs.tsv")) as f:
        listed = sum(1 for _ in f)
    differing = [r for r in rows if r[1] != "same"]
    codes = {}
    for r in rows:
        codes[r[2]] = codes.get(r[2], 0) + 1
    print("runs: %d" % len(rows))
    if len(rows) != listed:
        print("  %d of the %d listed runs left no result" % (listed - len(rows), listed))
    print("  exit codes of the before build: " + ", ".join("%s: %d" % c for c in sorted(codes.items())))
    refused = codes.get("64", 0)
    if refused:
        print("  warning: the machine refused %d runs (exit 64): an option of the list is wrong" % refused)
    notes = [r for r in rows if r[1] == "same" and r[3]]
    if notes:
        print("  notes on %d identical runs (first: %s %s)" % (len(notes), notes[0][0], notes[0][3]))
    print("differences: %d" % len(differing))
    if differing:
        kinds, files = {}, {}
        for r in differing:
            for kind in r[3].split(", "):
                kind = kind.split(" ")[0]
                kinds[kind] = kinds.get(kind, 0) + 1
            files[r[6]] = files.get(r[6], 0) + 1
        print("  by output: " + ", ".join("%s %d" % k for k in sorted(kinds.items())))
        print("  by file: " + ", ".join("%s %d" % k for k in sorted(files.items())))
    for run_id, _, _, what, machine, program, name in differing[:shown]:
        if name.startswith("kirimon:"):
            command = "kirimon --display=none %s%s %s" % (machine + " " if machine else "", program,
                                                          name[len("kirimon:"):])
        else:
            command = "pc98 --display=none %s-- %s %s" % (machine + " " if machine else "", program, name)
        print("  %s: %s\n      %s" % (run_id, what, command))
        try:
            with open(os.path.join(work, "runs", run_id, "details")) as f:
                for line in f:
                    print("      " + line.rstrip("\n"))
        except OSError:
            pass
    if len(differing) > shown:
        print("  ... and %d more (see %s)" % (len(differing) - shown, os.path.join(work, "results.tsv")))
    return 1 if differing or len(rows) != listed else 0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    command = sys.argv[1]
    if command == "fixtures":
        make_fixtures(sys.argv[2])
    elif command == "runs":
        make_runs(sys.argv[2])
    elif command == "pngdiff":
        sys.exit(png_diff(sys.argv[2], sys.argv[3]))
    elif command == "textdiff":
        sys.exit(text_diff(sys.argv[2], sys.argv[3]))
    elif command == "summary":
        sys.exit(summary(sys.argv[2], int(sys.argv[3])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
