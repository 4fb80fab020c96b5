"""What the generators of the world's tables share: writing a table, or with --check only
telling whether the written one still matches the sources."""
import sys


def emit(path, text, what):
    """Writes text to path; with --check on the command line, exits with 1 when the file
    differs instead (the sources changed and the generator was not run again)."""
    if "--check" in sys.argv:
        old = path.read_text() if path.exists() else None
        if old != text:
            sys.exit("%s is out of date: run %s" % (path, sys.argv[0]))
        return
    path.write_text(text)
    print("%s written to %s" % (what, path))
