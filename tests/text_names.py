"""The text views' way of writing a name, for the tests that set the text
views' lines beside --json's objects."""


def escaped(text):
    """A name as the text views write it: control bytes (C0, DEL, C1) as
    \\xNN, a backslash doubled; JSON keeps the bytes themselves."""
    out = []
    for c in text:
        b = ord(c)
        if (b & 0x7F) < 0x20 or b == 0x7F:
            out.append("\\x%02X" % b)
        elif c == "\\":
            out.append("\\\\")
        else:
            out.append(c)
    return "".join(out)
