#!/usr/bin/env python3
"""Independent reading and writing of image files for the image library's tests, with Pillow.

  pilcheck.py decode PATH
      prints "W H" and then the RGBA bytes of the image as hex
  pilcheck.py make FORMAT MODE W H PATH [OPTION=VALUE...]
      writes a fixed test pattern in MODE ("L", "P", "RGB", "RGBA") as FORMAT and prints the
      pattern like decode does
  pilcheck.py --serve
      the same requests as lines on the input, each answered with the two lines
"""
import sys

from PIL import Image


def pattern(mode, w, h):
    img = Image.new("RGBA", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            # Runs of equal pixels as well as changing ones.
            v = (x // 3 * 37 + y * 11) & 0xFF
            px[x, y] = (v, (v * 7 + y) & 0xFF, (x * 5) & 0xFF, (255 - x * 9) & 0xFF)
    if mode == "P":
        return img.convert("RGB").quantize(colors=200)
    return img.convert(mode)


def dump(img):
    rgba = img.convert("RGBA")
    print(rgba.size[0], rgba.size[1])
    print(rgba.tobytes().hex())


def run(args):
    if args[0] == "decode":
        with Image.open(args[1]) as img:
            img.load()
            dump(img)
        return
    fmt, mode, w, h, path = args[1], args[2], int(args[3]), int(args[4]), args[5]
    options = dict(arg.split("=", 1) for arg in args[6:])
    img = pattern(mode, w, h)
    img.save(path, format=fmt, **options)
    dump(img)


def serve():
    """Answers requests until the end of the input: one line of arguments, two lines back."""
    for line in sys.stdin:
        try:
            run(line.split())
        except Exception as e:  # the test sees the empty image and reports the request
            print("0 0")
            print("error " + str(e).replace("\n", " "))
        sys.stdout.flush()


if sys.argv[1:] == ["--serve"]:
    serve()
else:
    run(sys.argv[1:])
