"""A validator of --json's objects against doc/modpeek-json.schema.json that
gives the answer of python3-jsonschema's validator of the whole schema, in a
fraction of its time.

The schema is a oneOf of one definition per object kind, each holding its
"kind" to a constant (or, for warnings and findings, an enum); and a record's
definition is an allOf of if/then pairs, each "if" holding "record" to names
of its own. Validated whole, every object is tried against every kind's
definition and every record against every pair's "if". Here an object is
validated against its own kind's definition alone, and a record against that
definition less its allOf and against the pairs whose "if" names its
record's name (or no name): the same answer, since at most one alternative of the oneOf
can hold for an object (each holds "kind" to values of its own, which the
constructor checks), and an "if" that names other records cannot hold for a
record that has a name. An object with no kind that an alternative names, or
a record with no name, goes to the whole schema, which reports it as it
would.
"""
import jsonschema


def _names(holder):
    """The constant values of a {"const": X} or {"enum": [...]} holder."""
    if "const" in holder:
        return [holder["const"]]
    return list(holder["enum"])


class DispatchingValidator:
    def __init__(self, schema):
        jsonschema.Draft202012Validator.check_schema(schema)
        self.whole = jsonschema.Draft202012Validator(schema)
        resolver = jsonschema.RefResolver.from_schema(schema)
        make = lambda s: jsonschema.Draft202012Validator(s, resolver=resolver)
        defs = schema["$defs"]
        self.kinds = {}
        record_def = None
        for alternative in schema["oneOf"]:
            assert set(alternative) == {"$ref"}, alternative
            name = alternative["$ref"].rsplit("/", 1)[1]
            definition = defs[name]
            assert "kind" in definition.get("required", []), name
            for kind in _names(definition["properties"]["kind"]):
                assert kind not in self.kinds, "two definitions of kind %r" % kind
                self.kinds[kind] = make(definition)
            if name == "record":
                record_def = definition
        # A record: the definition's own keywords, and the pairs whose "if"
        # can hold for its name (those that name it, and those that name no
        # record at all).
        self.record_base = None
        self.pairs_of = {}
        self.general_pairs = []
        if record_def is not None:
            base = dict(record_def)
            parts = base.pop("allOf")
            self.record_base = make(base)
            for part in parts:
                assert set(part) == {"$ref"}, part
                pairs = defs[part["$ref"].rsplit("/", 1)[1]]
                assert set(pairs) == {"allOf"}, pairs
                for pair in pairs["allOf"]:
                    assert set(pair) == {"if", "then"}, pair
                    entry = (make(pair["if"]), make(pair["then"]))
                    record = pair["if"].get("properties", {}).get("record")
                    if record is None:
                        self.general_pairs.append(entry)
                        continue
                    for name in _names(record):
                        self.pairs_of.setdefault(name, []).append(entry)

    def iter_errors(self, obj):
        """The errors of `obj`, as the whole schema's validator would find
        whether there are any."""
        kind = obj.get("kind") if isinstance(obj, dict) else None
        validator = self.kinds.get(kind) if isinstance(kind, str) else None
        record = obj.get("record") if isinstance(obj, dict) else None
        if validator is None or (kind == "record" and not isinstance(record, str)):
            yield from self.whole.iter_errors(obj)
            return
        if kind != "record" or self.record_base is None:
            yield from validator.iter_errors(obj)
            return
        yield from self.record_base.iter_errors(obj)
        for condition, consequence in self.pairs_of.get(record, []) + self.general_pairs:
            if condition.is_valid(obj):
                yield from consequence.iter_errors(obj)
