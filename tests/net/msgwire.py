#!/usr/bin/python3
"""Encodes messages written in the catalogue notation into their wire bytes.

Written apart from the client's C++ tables and encoder, so that a mistake made the same way
on both sides of the protocol still shows in the tests.

Usage: msgwire.py 'ID TOKEN ...' 'JSON list of field values'
       msgwire.py --serve   (the same requests as line pairs on the input, one answer a line)
Values in field order: a number for int1/int2/int4/word/vec1, a list of numbers for
vec2/vec3, a hex string for blobN/rawN, a string for strN, a list of element numbers for
arrN*E, and for {...}N a list of items, each a list of the item's values.
Prints the message's bytes as lower-case hex.
"""
import json
import re
import struct
import sys


def parse(notation):
    tokens = re.findall(r"\{|\}\d+|[a-z0-9:*]+", notation)
    msg_id = int(tokens[0])
    fields, group = [], None
    for tok in tokens[1:]:
        if tok == "{":
            group = []
        elif tok.startswith("}"):
            fields.append(("group", int(tok[1:]), group))
            group = None
        else:
            (group if group is not None else fields).append(parse_token(tok))
    if group is not None:
        raise ValueError("unclosed group")
    return msg_id, fields


def parse_token(tok):
    m = re.fullmatch(r"int([124])", tok)
    if m:
        return ("int", int(m.group(1)))
    m = re.fullmatch(r"(word|vec1|vec2|vec3)(:\d+)?", tok)
    if m:
        return ("u32s", {"word": 1, "vec1": 1, "vec2": 2, "vec3": 3}[m.group(1)])
    m = re.fullmatch(r"(blob|raw)(\d+)", tok)
    if m:
        return ("bytes", int(m.group(2)))
    m = re.fullmatch(r"str(\d+)", tok)
    if m:
        return ("str", int(m.group(1)))
    m = re.fullmatch(r"arr(\d+)\*(\d+)", tok)
    if m:
        return ("arr", int(m.group(1)), int(m.group(2)))
    raise ValueError("unknown token " + tok)


def encode_fields(fields, values, out):
    if len(fields) != len(values):
        raise ValueError("value count")
    for field, value in zip(fields, values):
        kind = field[0]
        if kind == "int":
            out += (value & 0xFFFFFFFF).to_bytes(4, "little")[: field[1]]
        elif kind == "u32s":
            vals = value if isinstance(value, list) else [value]
            if len(vals) != field[1]:
                raise ValueError("vector size")
            out += b"".join(struct.pack("<I", v) for v in vals)
        elif kind == "bytes":
            data = bytes.fromhex(value)
            if len(data) != field[1]:
                raise ValueError("blob size")
            out += data
        elif kind == "str":
            units = value.encode("utf-16-le")
            if len(units) // 2 >= field[1]:
                raise ValueError("string too long")
            out += struct.pack("<H", len(units) // 2) + units
        elif kind == "arr":
            if len(value) > field[1]:
                raise ValueError("too many elements")
            out += struct.pack("<H", len(value))
            out += b"".join(v.to_bytes(field[2], "little") for v in value)
        elif kind == "group":
            if len(value) > field[1]:
                raise ValueError("too many items")
            out += bytes([len(value)])
            for item in value:
                encode_fields(field[2], item, out)


def encode(notation, values):
    msg_id, fields = parse(notation)
    out = bytearray(struct.pack("<H", msg_id))
    encode_fields(fields, values, out)
    return bytes(out)


def serve():
    """Answers requests until the end of the input: a notation line, then a values line."""
    while True:
        notation = sys.stdin.readline()
        values = sys.stdin.readline()
        if not notation or not values:
            return
        try:
            print(encode(notation.strip(), json.loads(values)).hex())
        except (ValueError, KeyError, TypeError, IndexError, OverflowError, struct.error) as e:
            print("error: " + str(e).replace("\n", " "))
        sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1:] == ["--serve"]:
        serve()
    else:
        print(encode(sys.argv[1], json.loads(sys.argv[2])).hex())
