// The web app's API records are written once, in webapp/src/api.ts; this checks them against the
// API description the service serves. Every `this.json<T>(path, { method, body })` call there is
// matched to the document's operation by method and path, and then:
// - every field of T is a property of the operation's 200 answer, of the same type, all the way
//   down (the app may read fewer fields than the service sends);
// - every field of the body is a property of the operation's body parameter, of the same type,
//   and every property the document requires is sent.
// Swagger 2.0 cannot say that a value may be null: `T | null` in the app matches T. Every
// exported record of api.ts must be reached by some call, so none escapes the check.
//   node api_types.mjs PATH/doc.json
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const webapp = path.join(root, "webapp");
const ts = createRequire(path.join(webapp, "package.json"))("typescript");

const file = process.argv[2];
if (!file) {
  console.error("usage: node api_types.mjs PATH/doc.json");
  process.exit(2);
}
const doc = JSON.parse(readFileSync(file, "utf8"));
const kPrefix = "/api/v1";

// The document names one dto.ThingResponse for the search route, which answers with a list of
// them under "things" (the service's behaviour holds where the two differ).
const kAnswerAsDocumented = {
  "GET /api/v1/things/search/{search}": {
    type: "object",
    properties: {
      things: {
        type: "array",
        items: { $ref: "#/definitions/dto.ThingResponse" },
      },
    },
  },
};

const config = ts.getParsedCommandLineOfConfigFile(path.join(webapp, "tsconfig.json"), {}, ts.sys);
const program = ts.createProgram(config.fileNames, config.options);
const checker = program.getTypeChecker();
const apiFile = path.join(webapp, "src/api.ts");
const source = program.getSourceFile(apiFile);
assert.ok(source, `${apiFile} is not part of the web app's program`);

function resolve(schema) {
  if (!schema?.$ref) return schema;
  const name = schema.$ref.replace("#/definitions/", "");
  const found = doc.definitions[name];
  assert.ok(found, `the document has no definition ${name}`);
  return { ...found, name };
}

// The members of a type, less null and undefined.
function members(type) {
  return (type.isUnion() ? type.types : [type]).filter(
    (t) => !(t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)),
  );
}

const records = new Set(); // names of the app's records the calls reach
const seen = new Map(); // type -> definitions it has been compared with
let compared = 0;

// Checks the app's type against a schema; where says what is being compared, for the message.
function compare(type, schema, where, { request = false } = {}) {
  schema = resolve(schema);
  const all = members(type);
  const t = all.length === 1 ? all[0] : null;
  const text = checker.typeToString(type);
  const is = (flags) => all.length > 0 && all.every((m) => m.flags & flags);
  compared++;
  switch (schema.type) {
    case "integer":
    case "number":
      assert.ok(is(ts.TypeFlags.NumberLike), `${where}: the app has ${text}, the document ${schema.type}`);
      return;
    case "string":
      assert.ok(is(ts.TypeFlags.StringLike), `${where}: the app has ${text}, the document string`);
      return;
    case "boolean":
      assert.ok(is(ts.TypeFlags.BooleanLike), `${where}: the app has ${text}, the document boolean`);
      return;
    case "array":
      assert.ok(t && checker.isArrayType(t), `${where}: the app has ${text}, the document an array`);
      compare(checker.getTypeArguments(t)[0], schema.items, `${where}[]`, {
        request,
      });
      return;
  }
  // A property of any type (a field's value) says so in its description alone.
  if (schema.type === undefined && !schema.properties && schema.description) return;
  assert.ok(schema.type === "object" || schema.properties, `${where}: the document's ${schema.type} is not checked`);
  assert.ok(
    t && t.flags & (ts.TypeFlags.Object | ts.TypeFlags.NonPrimitive),
    `${where}: the app has ${text}, the document an object`,
  );
  const name = t.aliasSymbol?.name ?? t.symbol?.name;
  if (name && name !== "__type" && name !== "__object" && name !== "Object") records.add(name);
  // A recursive record (the tree's nodes) is compared once per definition.
  const done = seen.get(t) ?? new Set();
  if (done.has(schema.name)) return;
  seen.set(t, done.add(schema.name));
  const properties = schema.properties ?? {};
  const fields = checker.getPropertiesOfType(t);
  for (const field of fields) {
    const key = field.getName();
    assert.ok(key in properties, `${where}: the app has a field ${key} that ${schema.name ?? "the document"} lacks`);
    compare(checker.getTypeOfSymbol(field), properties[key], `${where}.${key}`, { request });
  }
  if (!request) return;
  for (const key of schema.required ?? []) {
    const field = fields.find((f) => f.getName() === key);
    assert.ok(field && !(field.flags & ts.SymbolFlags.Optional), `${where}: the app does not send ${key}`);
  }
}

// The paths a call may request: a value of a few known texts (a union of string literals) gives
// one path per text; any other value is a placeholder, written {}.
function paths(node) {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return [node.text];
  assert.ok(ts.isTemplateExpression(node), `a path that is not a literal: ${node.getText(source)}`);
  let out = [node.head.text];
  for (const span of node.templateSpans) {
    const type = checker.getTypeAtLocation(span.expression);
    const texts = (type.isUnion() ? type.types : [type]).map((t) => (t.isStringLiteral() ? t.value : null));
    const values = texts.every((x) => x !== null) ? texts : ["{}"];
    out = out.flatMap((p) => values.map((v) => p + v + span.literal.text));
  }
  return out;
}

function operation(method, pathText) {
  const wanted = (kPrefix + pathText.split("?")[0]).split("/");
  let best = null;
  for (const [route, operations] of Object.entries(doc.paths)) {
    const parts = route.split("/");
    if (parts.length !== wanted.length || !operations[method]) continue;
    let literal = 0;
    const fits = parts.every((p, i) => {
      if (/^\{\w+\}$/.test(p)) return true;
      literal++;
      return p === wanted[i];
    });
    if (fits && (!best || literal > best.literal)) best = { route, literal, op: operations[method] };
  }
  return best;
}

const calls = [];
function visit(node) {
  if (
    ts.isCallExpression(node) &&
    ts.isPropertyAccessExpression(node.expression) &&
    node.expression.expression.kind === ts.SyntaxKind.ThisKeyword &&
    node.expression.name.text === "json" &&
    node.typeArguments?.length === 1
  ) {
    calls.push(node);
  }
  ts.forEachChild(node, visit);
}
visit(source);
assert.ok(calls.length >= 30, `only ${calls.length} calls of the API found in api.ts`);

let checked = 0;
for (const call of calls) {
  const options = call.arguments[1];
  const option = (name) =>
    options && ts.isObjectLiteralExpression(options)
      ? options.properties.find((p) => p.name?.getText(source) === name)
      : undefined;
  const methodProperty = option("method");
  const method = methodProperty ? methodProperty.initializer.text.toLowerCase() : "get";
  for (const pathText of paths(call.arguments[0])) {
    const shown = `${method.toUpperCase()} ${pathText}`;
    const found = operation(method, pathText);
    assert.ok(found, `${shown}: the document has no such operation`);
    const key = `${method.toUpperCase()} ${found.route}`;
    const answer = kAnswerAsDocumented[key] ?? found.op.responses?.["200"]?.schema;
    assert.ok(answer, `${key}: the document gives no 200 answer`);
    compare(checker.getTypeFromTypeNode(call.typeArguments[0]), answer, `${shown} answer`);

    const body = option("body");
    const documented = (found.op.parameters ?? []).find((p) => p.in === "body");
    if (body) {
      assert.ok(documented, `${shown}: the app sends a body the document does not take`);
      const value = ts.isShorthandPropertyAssignment(body) ? body.name : body.initializer;
      compare(checker.getTypeAtLocation(value), documented.schema, `${shown} body`, { request: true });
    } else if (!option("form")) {
      assert.ok(!documented?.required, `${shown}: the document requires a body the app does not send`);
    }
    checked++;
  }
}

// Every record api.ts exports for the answers must have been compared.
const exported = checker
  .getExportsOfModule(checker.getSymbolAtLocation(source))
  .filter((s) => s.flags & ts.SymbolFlags.Interface)
  .map((s) => s.getName());
for (const name of exported) assert.ok(records.has(name), `${name} is exported by api.ts but no call's answer uses it`);

console.log(
  `${calls.length} calls (${checked} operations), ${exported.length} records, ${compared} types compared with ${file}`,
);
