"""The catalogue lint's rules and ts-merge, on small catalogues."""
import importlib.util
import os
import sys
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
from ts_catalogue import lint  # noqa: E402

_spec = importlib.util.spec_from_file_location("ts_merge", os.path.join(SCRIPTS, "ts-merge.py"))
ts_merge = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ts_merge)


def catalogue(lang, *messages):
    body = "".join(messages)
    return (f'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n<TS version="2.1" language="{lang}">\n'
            f"<context>\n    <name>kestrovan</name>\n{body}</context>\n</TS>\n")


def message(source, translation, kind=None):
    attr = f' type="{kind}"' if kind else ""
    return (f"    <message>\n        <source>{source}</source>\n"
            f"        <translation{attr}>{translation}</translation>\n    </message>\n")


def plural(source, forms, kind=None):
    attr = f' type="{kind}"' if kind else ""
    inner = "".join(f"            <numerusform>{f}</numerusform>\n" for f in forms)
    return (f'    <message numerus="yes">\n        <source>{source}</source>\n'
            f"        <translation{attr}>\n{inner}        </translation>\n    </message>\n")


AR_FORMS = ["%n جهاز", "%n جهاز", "%n جهازان", "%n أجهزة", "%n جهازًا", "%n جهاز"]


class Lint(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("complete", catalogue("es", message("Scan %1 of %2", "Escaneo %2 de %1"),
                                   plural("%n device(s)", ["%n dispositivo", "%n dispositivos"])), []),
            ("new entry", catalogue("fr", message("Scan", "", "unfinished")), ["new or unfinished"]),
            ("unfinished with text", catalogue("ar", message("Scan", "فحص", "unfinished")), ["new or unfinished"]),
            ("vanished ignored", catalogue("es", message("Gone", "", "vanished")), []),
            ("missing %1", catalogue("es", message("Scan %1 of %2", "Escaneo de %2")), ["translation lacks %1"]),
            ("missing %n in one form", catalogue("fr", plural("%n device(s)", ["un appareil", "%n appareils"])),
             ["plural form 1 lacks %n"]),
            ("ar needs six forms", catalogue("ar", plural("%n device(s)", AR_FORMS[:5])), ["5 plural forms, ar has 6"]),
            ("ar six forms", catalogue("ar", plural("%n device(s)", AR_FORMS)), []),
            ("es needs two forms", catalogue("es", plural("%n device(s)", ["%n a", "%n b", "%n c"])),
             ["3 plural forms, es has 2"]),
            ("en plural forms", catalogue("en", plural("%n device(s)", ["%n device", "%n devices"])), []),
            ("en unfinished plural", catalogue("en", plural("%n device(s)", ["", ""], "unfinished")),
             ["new or unfinished"]),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                problems = lint(text)
                self.assertEqual(len(problems), len(expected), problems)
                for p, e in zip(problems, expected):
                    self.assertIn(e, p)


class Merge(unittest.TestCase):
    def test_copies_finished_translations_into_unfinished_entries_only(self):
        old = catalogue("es", message("Scan", "Escanear"), message("Quote &apos;x&apos;", "Cita &quot;x&quot;"),
                        plural("%n device(s)", ["%n dispositivo", "%n dispositivos"]),
                        message("Stop", "Parar"), message("Draft", "Borrador", "unfinished"),
                        message("Gone", "Ido"))
        new = catalogue("es", message("Scan", "", "unfinished"), message("Quote &apos;x&apos;", "", "unfinished"),
                        plural("%n device(s)", ["", ""], "unfinished"), message("Stop", "Detener"),
                        message("Draft", "", "unfinished"), message("Other", "Otro"))
        merged, copied, missing = ts_merge.merge(old, new)
        self.assertEqual(copied, 3)
        self.assertEqual([k[1] for k in missing], ["Gone"])
        expected = catalogue("es", message("Scan", "Escanear"), message("Quote &apos;x&apos;", "Cita &quot;x&quot;"),
                             plural("%n device(s)", ["%n dispositivo", "%n dispositivos"]),
                             message("Stop", "Detener"), message("Draft", "", "unfinished"), message("Other", "Otro"))
        self.assertEqual(merged, expected)
        self.assertEqual(lint(merged), ["es: 'Draft': new or unfinished"])

    def test_plain_and_plural_entries_of_one_source_stay_apart(self):
        old = catalogue("fr", message("%n labeled", "étiqueté"))
        new = catalogue("fr", plural("%n labeled", ["", ""], "unfinished"))
        merged, copied, _ = ts_merge.merge(old, new)
        self.assertEqual(copied, 0)
        self.assertEqual(merged, new)


if __name__ == "__main__":
    unittest.main()
