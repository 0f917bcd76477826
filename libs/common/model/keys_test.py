#!/usr/bin/env python3
"""Checks the generated interface model against its description (api/core.yaml,
api/context.yaml), read here on its own (not through the generator): for every record and union of the
description, a document holding every member with a value of its stated type
is read by the model (keys_probe) and written again. The answer must hold the
same members with the same values; a plain record writes them in declared
order, a union in ascending key order. A key the generated reader does not
know, a member the writer leaves out or names otherwise, and a member of
another type (its value then fails to read) all show up as differences.

  keys_test.py --spec api/core.yaml --probe build/tests/model_keys_probe
"""
import argparse
import json
import subprocess
import sys

import yaml

SKIP = object()  # no sample can be made (a required member that recurses)


class Samples:
    def __init__(self, schemas):
        self.schemas = schemas

    def value(self, s, path):
        """A JSON value of schema `s`, or SKIP."""
        if s is None:
            return 'x'
        if '$ref' in s:
            name = s['$ref'].rsplit('/', 1)[1]
            target = self.schemas[name]
            if 'enum' in target:
                return str(target['enum'][0])
            if name in path or len(path) > 4:
                return SKIP
            return self.value(target, path + (name,))
        if 'allOf' in s:
            return self.value(s['allOf'][0], path)
        if 'enum' in s:
            return str(s['enum'][0])
        t = s.get('type')
        if t == 'string':
            return {'date-time': '2024-01-02T03:04:05Z', 'date': '2024-01-02', 'byte': 'AAE='}.get(s.get('format'), 's')
        if t == 'integer':
            return 7
        if t == 'number':
            return 1.5
        if t == 'boolean':
            return True
        if t == 'array':
            item = self.value(s.get('items'), path)
            return [] if item is SKIP else [item]
        if t == 'object' and 'properties' in s:
            return self.record(s, path)
        if t == 'object':
            ap = s.get('additionalProperties')
            item = self.value(ap if isinstance(ap, dict) else None, path)
            return {} if item is SKIP else {'k': item}
        return 'x'

    def record(self, s, path):
        required = set(s.get('required') or [])
        out = {}
        for key, fs in s['properties'].items():
            v = self.value(fs, path)
            if v is SKIP:
                if key in required:
                    return SKIP
                continue
            out[key] = v
        return out


def text(v):
    return json.dumps(v, separators=(',', ':'), ensure_ascii=False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--spec', required=True)
    ap.add_argument('--probe', required=True)
    a = ap.parse_args()
    with open(a.spec) as f:
        doc = yaml.load(f, Loader=getattr(yaml, 'CSafeLoader', yaml.SafeLoader))
    schemas = doc['components']['schemas']
    samples = Samples(schemas)
    names = subprocess.run([a.probe, '--names'], check=True, capture_output=True, text=True).stdout.split()
    records = [n for n, s in schemas.items() if s.get('type') == 'object' and 'properties' in s]
    missing = sorted(set(records) - set(names))
    rows, skipped = [], []
    for name in records:
        doc_value = samples.record(schemas[name], (name,))
        if doc_value is SKIP:
            skipped.append(name)
            continue
        rows.append((name, doc_value))
    answer = subprocess.run([a.probe], input=''.join('%s\t%s\n' % (n, text(v)) for n, v in rows),
                            check=True, capture_output=True, text=True).stdout.split('\n')
    faults = ['%s: no such record in the model' % n for n in missing]
    for (name, sent), got in zip(rows, answer):
        union = bool(schemas[name].get('x-zevu-union'))
        try:
            back = json.loads(got)
        except ValueError:
            faults.append('%s: %s\n  sent %s' % (name, got, text(sent)))
            continue
        if back != sent:
            lost = sorted(set(sent) - set(back))
            extra = sorted(set(back) - set(sent))
            faults.append('%s: written %s\n  sent    %s%s%s' % (
                name, got, text(sent), '\n  lost ' + ', '.join(lost) if lost else '',
                '\n  extra ' + ', '.join(extra) if extra else ''))
            continue
        order = sorted(sent, key=lambda k: k.encode()) if union else list(sent)
        if list(back) != order:
            faults.append('%s: members written in the order %s, not %s' % (name, list(back), order))
    if len(answer) < len(rows):
        faults.append('the probe answered %d of %d documents' % (len(answer), len(rows)))
    for f in faults:
        print('FAIL ' + f)
    print('%d records and unions checked, %d skipped (a required member refers back to its record: %s)'
          % (len(rows), len(skipped), ', '.join(skipped) or 'none'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
