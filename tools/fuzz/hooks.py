"""The fuzz's own check (loaded by schemathesis through SCHEMATHESIS_HOOKS).

A 5xx answer fails unless it is one the program gives by design: an
operation that is a stub ({"error":"unimplemented"}, or "not implemented"
where a service of it is missing), a catalogue entry whose status is 500
(libs/common/errors/codes/*.inc) other than the generic SOMETHING_WENT_WRONG
that stands for a fault of the backend, or an exchange type the program
names but does not handle (ALLOWED_QUERIES). A peer's fault
answered with such an entry is allowed with it.
"""
import json
import re
from pathlib import Path

import schemathesis

CODES = Path(__file__).resolve().parent.parent.parent / "libs/common/errors/codes"

# The catalogue's codes whose status is 500 by design.
ALLOWED_CODES = set()
for inc in CODES.glob("*.inc"):
    for m in re.finditer(r'ZEVU_ERROR_CODE\(\w+,\s*"([A-Z0-9_]+)",\s*(\d+),', inc.read_text()):
        if int(m.group(2)) >= 500 and m.group(1) != "SOMETHING_WENT_WRONG":
            ALLOWED_CODES.add(m.group(1))

ALLOWED_ERRORS = {"unimplemented", "not implemented"}

# Operations that answer 500 by design for one value of a query parameter:
# a collection exchange of type INSOMNIA, a type the program names but
# cannot read or write ("collection type INSOMNIA is not supported yet").
ALLOWED_QUERIES = {
    ("GET", "/core/api/collections/{id}/export"): ("type", "INSOMNIA"),
    ("POST", "/core/api/collections/import"): ("type", "INSOMNIA"),
}


def allowed(body):
    try:
        doc = json.loads(body)
    except ValueError:
        return False
    if not isinstance(doc, dict):
        return False
    return doc.get("code") in ALLOWED_CODES or doc.get("error") in ALLOWED_ERRORS


@schemathesis.check
def not_a_server_error_outside_the_list(ctx, response, case):
    if response.status_code < 500:
        return None
    if allowed(response.text):
        return None
    by_design = ALLOWED_QUERIES.get((case.method.upper(), case.operation.path))
    if by_design and str((case.query or {}).get(by_design[0])) == by_design[1]:
        return None
    raise AssertionError(f"Server error {response.status_code} outside the allowed list: {response.text[:300]}")
