#!/usr/bin/python3
"""Checks HTTP archives against the HAR 1.2 JSON schemas of Debian's node-har-schema, with python3-jsonschema.

usage: har-validate.py FILE...
Exit 0 when every file is valid, 1 when one is not (each fault printed), 2 when the validator or the schemas are
missing (what is missing printed).
"""
import json
import pathlib
import sys

SCHEMAS = pathlib.Path("/usr/share/nodejs/har-schema/lib")

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(2)

if not (SCHEMAS / "har.json").is_file():
    print(f"the HAR schemas are not in {SCHEMAS} (Debian's node-har-schema)", file=sys.stderr)
    sys.exit(2)

# Each schema names itself by its file ("log.json#") and refers to the others the same way.
store = {}
for path in SCHEMAS.glob("*.json"):
    schema = json.loads(path.read_text())
    store[path.name] = schema
    store[schema.get("$id", path.name)] = schema
root = store["har.json"]
resolver = jsonschema.RefResolver(base_uri="har.json", referrer=root, store=store)
validator = jsonschema.Draft6Validator(root, resolver=resolver)

faults = 0
for name in sys.argv[1:]:
    with open(name, encoding="utf-8") as file:
        document = json.load(file)
    for error in sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path)):
        where = "/".join(str(part) for part in error.absolute_path)
        print(f"{name}: {where}: {error.message}")
        faults += 1
sys.exit(1 if faults else 0)
