#!/usr/bin/env python3
"""Turns the binding catalogues (soap/<Unit>/<Unit>.soapcat) into constant C++ tables
(soap/<Unit>/<Unit>_catalogue.cpp) for the SOAP run time of platform/soap.

Run it after changing a catalogue:   python3 soap/gen/catgen.py
The generated files are kept in the tree, so a build needs no Python; with --check it
changes nothing and fails when a generated file is not what its catalogue gives (a test).

Catalogue lines (one declaration per line, '#' starts a comment):
  unit NAME
  porttype NAME guid={...} ns=NS encoding=ENC|- action=NS+SUFFIX|- style=rpc|document|http-get|http-post
    header CLASS name=NAME ns=NS
    op NAME result=TYPE|- [options=N return=NAME]          (options: operation metadata is registered)
      param NAME TYPE [mode=inout|out] [reg=N [ns=NS] [item=NAME]]
      resultinfo options=N [ns=NS] [item=NAME]
  class NAME xml=XMLNAME ns=NS base=TRemotable|TSOAPHeader|CLASS [plain]
    member NAME TYPE options=N [item=ITEMNAME]
  array NAME xml=XMLNAME ns=NS item=TYPE [itemxml=NAME]
  enum NAME xml=XMLNAME ns=NS values=A,B,C|-
  text NAME xml=XMLNAME ns=NS
Namespaces: dc:<CLR namespace> (the data-contract namespace base setting + the CLR name),
set:<key> (a namespace setting), lit:<uri> (literal URI). Types are the unit's own
classes, arrays, enumerations and text types, or the built-ins below. The order of the
type declarations is the order of registration.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILTINS = {
    'string': 'String', 'WideString': 'WideString', 'Integer': 'Integer', 'SmallInt': 'SmallInt',
    'Byte': 'Byte', 'Int64': 'Int64', 'Boolean': 'Boolean', 'Double': 'Double',
    'TXSDecimal': 'Decimal', 'TXSDateTime': 'DateTime', 'IXMLDocument': 'XmlDocument', 'Variant': 'Variant',
}


def fail(path, no, msg):
    sys.exit('%s:%d: %s' % (path, no, msg))


def kv(tokens):
    out, flags = {}, set()
    for t in tokens:
        if '=' in t:
            k, v = t.split('=', 1)
            out[k] = v
        else:
            flags.add(t)
    return out, flags


def parse(path):
    unit = {'ports': [], 'types': [], 'byname': {}}
    port = op = cls = None
    for no, raw in enumerate(open(path, encoding='utf-8'), 1):
        line = raw.split('#', 1)[0].rstrip() if not raw.lstrip().startswith('porttype') else raw.rstrip()
        if not line.strip():
            continue
        tok = line.split()
        head = tok[0]
        if head == 'unit':
            unit['name'] = tok[1]
        elif head == 'porttype':
            a, _ = kv(tok[2:])
            port = dict(name=tok[1], ops=[], header=None, **a)
            unit['ports'].append(port)
            cls = None
        elif head == 'header':
            a, _ = kv(tok[2:])
            port['header'] = dict(cls=tok[1], **a)
        elif head == 'op':
            a, _ = kv(tok[2:])
            op = dict(name=tok[1], params=[], resultinfo=None, **a)
            port['ops'].append(op)
        elif head == 'param':
            a, _ = kv(tok[3:])
            op['params'].append(dict(name=tok[1], type=tok[2], line=no, **a))
        elif head == 'resultinfo':
            a, _ = kv(tok[1:])
            op['resultinfo'] = a
        elif head in ('class', 'array', 'enum', 'text'):
            a, flags = kv(tok[2:])
            t = dict(kind=head, name=tok[1], line=no, members=[], flags=flags, **a)
            if t['name'] in unit['byname']:
                fail(path, no, 'duplicate type ' + t['name'])
            unit['types'].append(t)
            unit['byname'][t['name']] = t
            cls = t if head == 'class' else None
        elif head == 'member':
            if cls is None:
                fail(path, no, 'member outside a class')
            a, _ = kv(tok[3:])
            cls['members'].append(dict(name=tok[1], type=tok[2], line=no, **a))
        else:
            fail(path, no, 'unknown line ' + head)
    return unit


def c_str(s):
    return 'nullptr' if s is None else '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def generate(unit, path):
    name = unit['name']
    nss = []

    def ns_index(spec):
        if spec not in nss:
            nss.append(spec)
        return nss.index(spec)

    def setting_text(spec):
        if spec.startswith('dc:'):
            return '{"datacontract", %s}' % c_str(spec[3:])
        if spec.startswith('set:'):
            key, _, suffix = spec[4:].partition('+')
            return '{%s, %s}' % (c_str(key), c_str(suffix))
        if spec.startswith('lit:'):
            return '{nullptr, %s}' % c_str(spec[4:])
        sys.exit('%s: bad namespace %s' % (path, spec))

    types = unit['types']
    idx = {}
    counters = {'class': 0, 'array': 0, 'enum': 0, 'text': 0}
    for t in types:
        idx[t['name']] = counters[t['kind']]
        counters[t['kind']] += 1

    def tref(tn, line):
        if tn in BUILTINS:
            return '&soap::builtin::%s' % BUILTINS[tn]
        t = unit['byname'].get(tn)
        if t is None:
            fail(path, line, 'unknown type ' + tn)
        arr = {'class': 'classes', 'array': 'arrays', 'enum': 'enums', 'text': 'texts'}[t['kind']]
        return '&%s[%d]' % (arr, idx[tn])

    out = ['// Generated by soap/gen/catgen.py from %s.soapcat; edit the catalogue, not this file.' % name,
           '#include "platform/soap/catalogue.h"', '', 'namespace {', '', 'using namespace soap;', '',
           'extern const UnitDef unit;',
           'extern const ClassDef classes[%d];' % max(1, counters['class']),
           'extern const ArrayDef arrays[%d];' % max(1, counters['array']),
           'extern const EnumDef enums[%d];' % max(1, counters['enum']),
           'extern const TypeInfo texts[%d];' % max(1, counters['text']), '']
    # members
    mem_lines, mem_start = [], {}
    for t in types:
        if t['kind'] != 'class':
            continue
        mem_start[t['name']] = len(mem_lines)
        for m in t['members']:
            mem_lines.append('    {%s, %s, %s, %s},' % (c_str(m['name']), tref(m['type'], m['line']), m['options'], c_str(m.get('item'))))
    out.append('const MemberDef members[%d] = {' % max(1, len(mem_lines)))
    out += mem_lines or ['    {nullptr, nullptr, 0, nullptr},']
    out.append('};')
    # enum values
    val_lines, val_start = [], {}
    for t in types:
        if t['kind'] == 'enum':
            vals = [] if t['values'] == '-' else t['values'].split(',')
            t['vals'] = vals
            val_start[t['name']] = len(val_lines)
            val_lines += ['    %s,' % c_str(v) for v in vals]
    out.append('const char* const enumValues[%d] = {' % max(1, len(val_lines)))
    out += val_lines or ['    nullptr,']
    out.append('};')
    # types
    cl, ar, en, tx = [], [], [], []
    for t in types:
        info = '{Kind::%s, %s, %s, %d, &unit}' % (
            {'class': 'Class', 'array': 'Array', 'enum': 'Enumeration', 'text': 'Text'}[t['kind']],
            c_str(t['name']), c_str(t['xml']), ns_index(t['ns']))
        if t['kind'] == 'class':
            b = t['base']
            if b in ('TRemotable', 'TSOAPHeader'):
                base = 'nullptr'
                root = 'Root::SoapHeader' if b == 'TSOAPHeader' else 'Root::Remotable'
            else:
                bt = unit['byname'].get(b)
                if bt is None or bt['kind'] != 'class':
                    fail(path, t['line'], 'unknown base ' + b)
                base = '&classes[%d]' % idx[b]
                root = None
            t['_base'], t['_root'] = base, root
            n = len(t['members'])
            cl.append('    {%s, %s, %%ROOT%s%%, %s, %d, %s},' % (
                info, base, t['name'], ('&members[%d]' % mem_start[t['name']]) if n else 'nullptr', n,
                'true' if 'plain' in t['flags'] else 'false'))
        elif t['kind'] == 'array':
            ar.append('    {%s, %s, %s},' % (info, tref(t['item'], t['line']), c_str(t.get('itemxml'))))
        elif t['kind'] == 'enum':
            n = len(t['vals'])
            en.append('    {%s, %s, %d},' % (info, ('&enumValues[%d]' % val_start[t['name']]) if n else 'nullptr', n))
        else:
            tx.append('    %s,' % info)

    def root_of(t):
        seen = set()
        while t['_root'] is None:
            if t['name'] in seen:
                fail(path, t['line'], 'base cycle')
            seen.add(t['name'])
            t = unit['byname'][t['base']]
        return t['_root']
    cl = [re.sub(r'%ROOT(\w+)%', lambda m: root_of(unit['byname'][m.group(1)]), c) for c in cl]
    out.append('const ClassDef classes[%d] = {' % max(1, len(cl)))
    out += cl or ['    {{Kind::Class, nullptr, nullptr, 0, &unit}, nullptr, Root::Remotable, nullptr, 0, false},']
    out.append('};')
    out.append('const ArrayDef arrays[%d] = {' % max(1, len(ar)))
    out += ar or ['    {{Kind::Array, nullptr, nullptr, 0, &unit}, nullptr, nullptr},']
    out.append('};')
    out.append('const EnumDef enums[%d] = {' % max(1, len(en)))
    out += en or ['    {{Kind::Enumeration, nullptr, nullptr, 0, &unit}, nullptr, 0},']
    out.append('};')
    out.append('const TypeInfo texts[%d] = {' % max(1, len(tx)))
    out += tx or ['    {Kind::Text, nullptr, nullptr, 0, &unit},']
    out.append('};')
    # declaration order
    out.append('const TypeInfo* const decls[%d] = {' % max(1, len(types)))
    out += ['    %s,' % tref(t['name'], t['line']) for t in types] or ['    nullptr,']
    out.append('};')
    # ports
    par_lines, op_lines, hdr_lines, port_lines = [], [], [], []
    for p in unit['ports']:
        op_start = len(op_lines)
        for o in p['ops']:
            ps = len(par_lines)
            for pr in o['params']:
                mode = {'inout': 'ParamMode::InOut', 'out': 'ParamMode::Out'}.get(pr.get('mode'), 'ParamMode::In')
                reg = pr.get('reg', '-1')
                par_lines.append('    {%s, %s, %s, %s, %s, %s},' % (
                    c_str(pr['name']), tref(pr['type'], pr['line']), mode, reg,
                    ns_index(pr['ns']) if 'ns' in pr else 'kNoNamespace', c_str(pr.get('item'))))
            ri = o['resultinfo'] or {}
            res = 'nullptr' if o['result'] == '-' else tref(o['result'], 0)
            op_lines.append('    {%s, %s, %d, %s, %s, %s, %s, %s, %s},' % (
                c_str(o['name']), ('&params[%d]' % ps) if o['params'] else 'nullptr', len(o['params']), res,
                o.get('options', '-1'), c_str(o.get('return')), ri.get('options', '-1'),
                ns_index(ri['ns']) if 'ns' in ri else 'kNoNamespace', c_str(ri.get('item'))))
        hdr = 'nullptr'
        if p['header']:
            h = p['header']
            hdr_lines.append('    {&classes[%d], %s, %d},' % (idx[h['cls']], c_str(h['name']), ns_index(h['ns'])))
            hdr = '&headers[%d]' % (len(hdr_lines) - 1)
        action = p['action']
        style = {'rpc': 'Style::Rpc', 'document': 'Style::Document', 'http-get': 'Style::HttpGet', 'http-post': 'Style::HttpPost'}[p['style']]
        port_lines.append('    {%s, %s, &unit, %d, %s, %s, %s, %s, &operations[%d], %d, %s},' % (
            c_str(p['name']), c_str(p['guid']), ns_index(p['ns']), c_str('' if p['encoding'] == '-' else p['encoding']),
            '{nullptr, nullptr}' if action == '-' else setting_text(action),
            'false' if action == '-' else 'true', style, op_start, len(p['ops']), hdr))
    out.append('const ParamDef params[%d] = {' % max(1, len(par_lines)))
    out += par_lines or ['    {nullptr, nullptr, ParamMode::In, -1, kNoNamespace, nullptr},']
    out.append('};')
    out.append('const OperationDef operations[%d] = {' % max(1, len(op_lines)))
    out += op_lines
    out.append('};')
    if hdr_lines:
        out.append('const HeaderDef headers[%d] = {' % len(hdr_lines))
        out += hdr_lines
        out.append('};')
    out.append('const PortTypeDef ports[%d] = {' % len(port_lines))
    out += port_lines
    out.append('};')
    out.append('const SettingText namespaces[%d] = {' % len(nss))
    out += ['    %s,' % setting_text(s) for s in nss]
    out.append('};')
    out.append('UnitRuntime runtime;')
    out.append('const UnitDef unit = {%s, namespaces, %d, ports, %d, decls, %d, %d, %d, %d, &runtime};' % (
        c_str(name), len(nss), len(port_lines), len(types), counters['class'], counters['array'], counters['enum']))
    out += ['', '}  // namespace', '', 'namespace soap::units {',
            'const UnitDef& %s() { return unit; }' % name, '}  // namespace soap::units', '']
    return '\n'.join(out)


def main():
    check = '--check' in sys.argv[1:]
    stale = []
    units = []
    for d in sorted(os.listdir(ROOT)):
        cat = os.path.join(ROOT, d, d + '.soapcat')
        if os.path.isfile(cat):
            unit = parse(cat)
            if unit.get('name') != d:
                sys.exit('%s: unit name must be %s' % (cat, d))
            text = generate(unit, cat)
            target = os.path.join(ROOT, d, d + '_catalogue.cpp')
            old = open(target, encoding='utf-8').read() if os.path.exists(target) else None
            if old != text:
                if check:
                    stale.append(target)
                else:
                    open(target, 'w', encoding='utf-8').write(text)
            units.append(d)
    if stale:
        sys.exit('catgen: out of date: ' + ', '.join(stale))
    print('catgen: %d units' % len(units))


if __name__ == '__main__':
    main()
