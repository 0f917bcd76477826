// Writes the typed backend client from the interface description.
//
//   src/api/gen/schema.d.ts   model and operation types (openapi-typescript)
//   src/api/gen/operations.ts one call per operation, its request layout and
//                             the reading shape of its JSON answer
//
// The description is api/core.yaml of the checkout (ZEVU_API_CORE overrides
// the path). Without it the frame's own small description is used, so that
// the pages still build; the client then offers only the frame's calls.
import { existsSync, mkdirSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import openapiTS, { astToString } from 'openapi-typescript';
import ts from 'typescript';
import YAML from 'yaml';
import fallback from './fallback-core.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const source = process.env.ZEVU_API_CORE || resolve(web, '../../../api/core.yaml');
const out = resolve(web, 'src/api/gen');

const METHODS = ['get', 'put', 'post', 'delete', 'patch', 'head', 'options'];
// The user-group operations send a list as one parameter, elements joined by
// commas (brokers=1,2); every other operation repeats the name per element.
const COMMA_LISTS = new Set(['createusergroup', 'deleteusergroup', 'getusergroup', 'getusergroups', 'updateusergroup']);

function load() {
  if (existsSync(source)) {
    return { doc: YAML.parse(readFileSync(source, 'utf8')), from: source };
  }
  return { doc: structuredClone(fallback), from: null };
}

const lowerFirst = (s) => s.charAt(0).toLowerCase() + s.slice(1);
const isJson = (ct) => /^application\/(.+\+)?json\b/i.test(ct) || /\+json\b/i.test(ct);

function deref(doc, obj) {
  let seen = 0;
  while (obj && obj.$ref && seen++ < 32) {
    const parts = obj.$ref.replace(/^#\//, '').split('/').map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'));
    obj = parts.reduce((o, p) => (o == null ? o : o[p]), doc);
  }
  return obj;
}

// A date-time member marked `x-zevu-wall-clock` travels as the text it is
// (a time of day, a date, or a date and time without zone, read in the
// backend's zone): typed as text and read as text, never as an instant.
const wallClock = (schema) => schema['x-zevu-wall-clock'] === true;

// Reading shapes: only what reading an answer needs to know (dates, lists,
// maps, known members); everything else passes through unchanged.
function shapeOf(doc, schema, depth = 0) {
  if (!schema || depth > 64) return 'x';
  if (schema.$ref) {
    const m = /^#\/components\/schemas\/(.+)$/.exec(schema.$ref);
    return m ? { r: m[1] } : shapeOf(doc, deref(doc, schema), depth + 1);
  }
  // A record whose "type"-like member picks its variant: read by the variant
  // the value names (its own members and the variant's), else as the base.
  if (schema.discriminator?.propertyName && schema.discriminator.mapping && !schema.__variant) {
    const cases = {};
    for (const [tag, ref] of Object.entries(schema.discriminator.mapping)) cases[tag] = shapeOf(doc, { $ref: ref }, depth + 1);
    return { v: schema.discriminator.propertyName, c: cases, b: shapeOf(doc, { ...schema, __variant: true }, depth + 1) };
  }
  const parts = schema.allOf || schema.oneOf || schema.anyOf;
  if (parts) {
    const own = schema.properties ? shapeOf(doc, { ...schema, allOf: undefined, oneOf: undefined, anyOf: undefined }, depth + 1) : null;
    return { u: [...(own ? [own] : []), ...parts.map((p) => shapeOf(doc, p, depth + 1))] };
  }
  if (schema.type === 'string' && schema.format === 'date-time' && !wallClock(schema)) return 'd';
  if (schema.type === 'array' || schema.items) return { a: shapeOf(doc, schema.items, depth + 1) };
  if (schema.properties) {
    const o = {};
    for (const [k, v] of Object.entries(schema.properties)) o[k] = shapeOf(doc, v, depth + 1);
    const shape = { o };
    const ap = schema.additionalProperties;
    if (ap === true || (ap && typeof ap === 'object' && Object.keys(ap).length === 0)) shape.m = 'x';
    else if (ap && typeof ap === 'object') shape.m = shapeOf(doc, ap, depth + 1);
    return shape;
  }
  if (schema.additionalProperties && typeof schema.additionalProperties === 'object') {
    return { o: {}, m: shapeOf(doc, schema.additionalProperties, depth + 1) };
  }
  return 'x';
}

function operationsOf(doc) {
  const ops = [];
  const names = new Set();
  for (const [path, item0] of Object.entries(doc.paths || {})) {
    const item = deref(doc, item0);
    for (const method of METHODS) {
      const op = item[method];
      if (!op) continue;
      let id = op.operationId || `${method}${path.replace(/[{}]/g, '').replace(/[^A-Za-z0-9]+(.)?/g, (_, c) => (c ? c.toUpperCase() : ''))}`;
      let call = lowerFirst(id.replace(/[^A-Za-z0-9_$]/g, '_'));
      while (names.has(call)) call += '_';
      names.add(call);
      const params = [...(item.parameters || []), ...(op.parameters || [])].map((p) => deref(doc, p));
      const byKey = new Map();
      for (const p of params) byKey.set(`${p.in}:${p.name}`, p);
      const pathParams = [], query = [], headers = [];
      for (const p of byKey.values()) {
        const schema = deref(doc, p.schema) || {};
        if (p.in === 'path') pathParams.push(p.name);
        else if (p.in === 'query') query.push({ name: p.name, required: !!p.required, list: schema.type === 'array' });
        else if (p.in === 'header') headers.push({ name: p.name, required: !!p.required });
      }
      let body = null;
      const rb = deref(doc, op.requestBody);
      if (rb && rb.content) {
        const [contentType, media] = Object.entries(rb.content)[0];
        const m = media?.schema?.$ref && /#\/components\/schemas\/(.+)$/.exec(media.schema.$ref);
        const name = isJson(contentType) && m ? lowerFirst(m[1].replace(/[^A-Za-z0-9_$]/g, '_')) : 'body';
        body = { name, required: !!rb.required, contentType };
      }
      let answer = 'void', answerType = null, shape = 'x', status = null;
      const responses = op.responses || {};
      const code = Object.keys(responses).find((c) => /^2(\d\d|XX)$/i.test(c));
      if (code) {
        const res = deref(doc, responses[code]);
        const entries = Object.entries(res?.content || {});
        if (entries.length) {
          const [ct, media] = entries.find(([c]) => isJson(c)) || entries[0];
          answer = isJson(ct) ? 'json' : /^text\//i.test(ct) ? 'text' : 'blob';
          answerType = ct;
          status = code;
          if (answer === 'json') shape = shapeOf(doc, media?.schema);
        }
      }
      ops.push({ id, call, method: method.toUpperCase(), path, pathParams, query, headers, body, answer, answerType, status, shape,
        comma: COMMA_LISTS.has(id.toLowerCase()), tsPath: path, tsMethod: method });
    }
  }
  return ops;
}

async function main() {
  const { doc, from } = load();
  if (!from) {
    console.log(`gen-api: ${source} not found; using the frame's own operations only`);
  }
  mkdirSync(out, { recursive: true });

  const DATE = ts.factory.createTypeReferenceNode('Date');
  const NULL = ts.factory.createLiteralTypeNode(ts.factory.createNull());
  const ast = await openapiTS(structuredClone(doc), {
    transform(schema) {
      if (schema && schema.format === 'date-time' && !wallClock(schema)) {
        return schema.nullable ? ts.factory.createUnionTypeNode([DATE, NULL]) : DATE;
      }
      return undefined;
    },
  });
  const schemaText = astToString(ast);

  const ops = operationsOf(doc);
  const shapes = {};
  for (const [name, schema] of Object.entries(doc.components?.schemas || {})) shapes[name] = shapeOf(doc, schema);

  const q = JSON.stringify;
  let text = '// Generated from the interface description by scripts/gen-api.mjs. Do not edit.\n';
  text += "import type { paths } from './schema';\n";
  text += "import { callOperation, rawOperation, type OperationSpec, type Shape, type PathOf, type QueryOf, type HeaderOf, type BodyOf, type AnswerOf, type Raw } from '../runtime';\n\n";
  text += `export const fromDescription = ${q(!!from)};\n\n`;
  text += `export const shapes: Record<string, Shape> = ${q(shapes)};\n\n`;
  text += 'export const operationSpecs = {\n';
  for (const o of ops) {
    const spec = { id: o.id, call: o.call, method: o.method, path: o.path, pathParams: o.pathParams, query: o.query,
      headers: o.headers, body: o.body, answer: o.answer, answerType: o.answerType, shape: o.shape, comma: o.comma };
    text += `  ${o.call}: ${q(spec)},\n`;
  }
  text += '} satisfies Record<string, OperationSpec>;\n\n';
  for (const o of ops) {
    const P = `paths[${q(o.tsPath)}][${q(o.tsMethod)}]`;
    const parts = [`PathOf<${P}>`, `QueryOf<${P}>`, `HeaderOf<${P}>`];
    if (o.body) {
      const ct = o.body.contentType;
      const bodyType = isJson(ct) ? `BodyOf<${P}, ${q(ct)}>` : /multipart|form-urlencoded/i.test(ct) ? 'FormData | URLSearchParams' : 'Blob | ArrayBuffer | string';
      parts.push(`{ ${q(o.body.name)}${o.body.required ? '' : '?'}: ${bodyType} }`);
    }
    const answer = o.answer === 'json' ? `AnswerOf<${P}, ${q(o.status)}, ${q(o.answerType)}>` : o.answer === 'text' ? 'string' : o.answer === 'blob' ? 'Blob' : 'void';
    const Name = o.call.charAt(0).toUpperCase() + o.call.slice(1);
    text += `export type ${Name}Params = ${parts.join(' & ')};\n`;
    text += `export type ${Name}Answer = ${answer};\n`;
    text += `export const ${o.call} = (params: ${Name}Params = {} as ${Name}Params, init?: RequestInit): Promise<${Name}Answer> =>\n`;
    text += `  callOperation(operationSpecs.${o.call}, shapes, params as Record<string, unknown>, init) as Promise<${Name}Answer>;\n`;
    text += `export const ${o.call}Raw = (params: ${Name}Params = {} as ${Name}Params, init?: RequestInit): Promise<Raw<${Name}Answer>> =>\n`;
    text += `  rawOperation(operationSpecs.${o.call}, shapes, params as Record<string, unknown>, init) as Promise<Raw<${Name}Answer>>;\n\n`;
  }

  // Write only what changed, so that the bundler's cache and make stay quiet.
  const write = (name, content) => {
    const file = resolve(out, name);
    if (existsSync(file) && readFileSync(file, 'utf8') === content) return;
    writeFileSync(`${file}.tmp`, content);
    renameSync(`${file}.tmp`, file);
  };
  write('schema.d.ts', schemaText);
  write('operations.ts', text);
  console.log(`gen-api: ${ops.length} operations from ${from || 'the frame subset'}`);
}

main().catch((e) => {
  console.error(`gen-api: ${e.stack || e}`);
  process.exit(1);
});
