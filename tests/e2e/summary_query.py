#!/usr/bin/env python3
"""Validates a run summary against the schema and prints one value per
expression given, each evaluated with the document as d (json.dumps of the
value, keys sorted). Exit status 3 when the summary does not validate, 77
when jsonschema is not installed.

usage: summary_query.py SCHEMA SUMMARY [EXPRESSION ...]
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    sys.exit(77)

schema = json.load(open(sys.argv[1]))
with open(sys.argv[2], "rb") as f:
    d = json.loads(f.read().decode("utf-8"))
errors = list(jsonschema.Draft202012Validator(schema).iter_errors(d))
for e in errors:
    print("invalid: %s at %s" % (e.message, list(e.absolute_path)))
if errors:
    sys.exit(3)
for expr in sys.argv[3:]:
    print(json.dumps(eval(expr, {"d": d}), sort_keys=True))
