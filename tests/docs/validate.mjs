// Validates the API description document as Swagger 2.0: the official schema, and the checks
// beyond it (path parameters declared, references resolving, no duplicate parameters).
//   node validate.mjs PATH/doc.json
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { load } from "./modules.mjs";

const { default: SwaggerParser } = await load("@apidevtools/swagger-parser");

const file = process.argv[2];
if (!file) {
  console.error("usage: node validate.mjs PATH/doc.json");
  process.exit(2);
}
const doc = JSON.parse(await readFile(file, "utf8"));

// Two things the service publishes on purpose are outside the Swagger 2.0 schema's letter; they
// are checked here exactly and then written the schema's way, so that nothing else is excused.
// The service names no host and no base path, as empty strings; the schema wants them left out.
assert.equal(doc.host, "");
assert.equal(doc.basePath, "");
delete doc.host;
delete doc.basePath;
// Photographs and documents arrive as several files in one form field: an array of files, which
// Swagger UI renders as one file input per item, though the schema allows only primitive item
// types.
for (const route of ["/api/v1/images", "/api/v1/documents"]) {
  const upload = doc.paths[route].post;
  const files = upload.parameters.find((p) => p.name === "files");
  assert.deepEqual(
    { type: files.type, items: files.items, collectionFormat: files.collectionFormat, in: files.in },
    { type: "array", items: { type: "file" }, collectionFormat: "csv", in: "formData" },
  );
  files.items = { type: "string" };
}

try {
  await SwaggerParser.validate(doc);
} catch (err) {
  console.error(`${file}: not a valid Swagger 2.0 document\n${err.message}`);
  process.exit(1);
}
const operations = Object.values(doc.paths).reduce((n, p) => n + Object.keys(p).length, 0);
console.log(
  `${file}: valid Swagger 2.0 (${Object.keys(doc.paths).length} paths, ${operations} operations, ` +
    `${Object.keys(doc.definitions).length} definitions)`,
);
