"""Reading Qt .ts translation catalogues as lupdate writes them.

Messages are located in the raw text so that a rewrite keeps lupdate's own
layout and escaping; each block is parsed with ElementTree for its fields.
"""
import re
import xml.etree.ElementTree as ET

_CONTEXT = re.compile(r"<context>.*?</context>", re.S)
_NAME = re.compile(r"<name>(.*?)</name>", re.S)
_MESSAGE = re.compile(r"(?P<indent>[ \t]*)<message\b[^>]*>.*?</message>", re.S)
_TRANSLATION = re.compile(r"<translation\b[^>]*?(?:/>|>.*?</translation>)", re.S)


class Message:
    """One <message> of a catalogue: its key and its translation."""

    def __init__(self, context, block, start, end):
        self.context = context
        self.block = block          # the raw <message>...</message> text
        self.start, self.end = start, end  # offsets of `block` in the file text
        el = ET.fromstring(block)
        self.numerus = el.get("numerus") == "yes"
        self.source = el.findtext("source") or ""
        self.comment = el.findtext("comment") or ""
        tr = el.find("translation")
        self.type = tr.get("type", "") if tr is not None else "unfinished"
        if self.numerus:
            self.forms = [f.text or "" for f in tr.findall("numerusform")] if tr is not None else []
        else:
            self.forms = [(tr.text or "") if tr is not None else ""]

    @property
    def key(self):
        return (self.context, self.source, self.comment, self.numerus)

    @property
    def finished(self):
        return self.type == "" and any(self.forms)

    @property
    def raw_translation(self):
        m = _TRANSLATION.search(self.block)
        return m.group(0) if m else None


def read_messages(text):
    """Every message of the catalogue text, in file order."""
    messages = []
    for ctx in _CONTEXT.finditer(text):
        name = _NAME.search(ctx.group(0))
        context = ET.fromstring(name.group(0)).text or "" if name else ""
        for m in _MESSAGE.finditer(ctx.group(0)):
            block = m.group(0)[len(m.group("indent")):]
            start = ctx.start() + m.start() + len(m.group("indent"))
            messages.append(Message(context, block, start, start + len(block)))
    return messages


def language(text):
    m = re.search(r'<TS\b[^>]*\blanguage="([^"]*)"', text)
    return m.group(1) if m else ""
