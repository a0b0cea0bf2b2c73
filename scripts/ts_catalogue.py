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


# Plural forms Qt's numerus rules give each interface language.
PLURAL_FORMS = {"en": 2, "es": 2, "fr": 2, "ar": 6}
_PLACEHOLDER = re.compile(r"%[1-9]|%n")


def lint(text):
    """Problems of one catalogue as a list of texts; empty when it is complete."""
    lang = language(text)
    expected_forms = PLURAL_FORMS.get(lang.split("_")[0])
    problems = []
    for m in read_messages(text):
        if m.type in ("vanished", "obsolete"):
            continue
        where = f"{lang}: {m.source!r}"
        if m.type == "unfinished":
            problems.append(f"{where}: new or unfinished")
            continue
        if m.numerus and expected_forms is not None and len(m.forms) != expected_forms:
            problems.append(f"{where}: {len(m.forms)} plural forms, {lang} has {expected_forms}")
        needed = sorted(set(_PLACEHOLDER.findall(m.source)))
        for i, form in enumerate(m.forms):
            missing = [p for p in needed if p not in form]
            if missing:
                label = f"plural form {i + 1}" if m.numerus else "translation"
                problems.append(f"{where}: {label} lacks {', '.join(missing)}")
    return problems
