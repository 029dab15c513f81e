"""The program's texts as the text tree holds them (app/i18n), so a walk
checks what a user of each language reads."""

import json
import os

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FOLDERS = {"vi": "vi", "en": "en", "zh": "zh"}
_cache = {}


def texts(locale):
    if locale not in _cache:
        folder = os.path.join(ROOT, "app", "i18n", FOLDERS[locale])
        table = {}
        for name in os.listdir(folder):
            if not name.endswith(".txt"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                for line in f:
                    line = line.rstrip("\n")
                    if not line or line.startswith("#"):
                        continue
                    key, _, value = line.partition(" ")
                    table[key] = json.loads(value)
        _cache[locale] = table
    return _cache[locale]


def t(locale, key, **params):
    text = texts(locale)[key]
    for name, value in params.items():
        text = text.replace("{" + name + "}", str(value))
    return text
