// Compares the page API's type declarations with the API the page scripts build: every namespace, exported
// name and class member (methods, accessors, statics) must be in both, and of the same kind. Prints each
// difference and exits 1 when there is one.
//
//   node check-api-types.mjs SCRIPTS_DIR PAGE_NAMES_ENV DECLARATIONS.d.ts
import { readFileSync } from 'node:fs';
import { describeApi, loadApi, pageNames } from './load-api.mjs';

// Reads the declarations as this project writes them: `declare namespace Trelmark`, one `namespace` per API
// namespace at two spaces, its members at four, class members at six. Types and interfaces declare nothing that
// exists at run time and are skipped.
export function parseDeclarations(text) {
  const namespaces = {};
  const classes = {};  // "namespace.Class" -> {extends, static: Set, prototype: Set}
  let namespace = null;
  let current = null;  // the class being read
  let skipDepth = 0;   // inside an interface, a type, or a member's multi-line type
  for (const line of text.split('\n')) {
    const braces = (line.match(/{/g) ?? []).length - (line.match(/}/g) ?? []).length;
    if (skipDepth > 0) {
      skipDepth += braces;
      continue;
    }
    let match;
    if (/^declare namespace Trelmark {$/.test(line)) {
      continue;
    } else if ((match = /^  namespace (\w+) {$/.exec(line))) {
      namespace = match[1];
      namespaces[namespace] = {};
    } else if (namespace && /^  }$/.test(line)) {
      namespace = null;
    } else if (namespace && (match = /^    (export )?class (\w+)(?:<[^>]*>)?(?: extends ([\w.]+))? {$/.exec(line))) {
      current = { extends: match[3] ?? null, static: new Set(), prototype: new Set(), namespace };
      classes[`${namespace}.${match[2]}`] = current;
      if (match[1]) namespaces[namespace][match[2]] = { kind: 'class', ref: `${namespace}.${match[2]}` };
    } else if (current && /^    }$/.test(line)) {
      current = null;
    } else if (current && (match = /^      (static )?(?:readonly )?(get |set )?(\w+)(\??)(<[^>]*>)?([(:])/.exec(line))) {
      const [, isStatic, accessor, name, , , after] = match;
      if (name !== 'constructor' && (isStatic || accessor || after === '(')) {
        (isStatic ? current.static : current.prototype).add(name);
      }
      if (braces > 0) skipDepth = braces;
    } else if (namespace && !current && (match = /^    export function (\w+)/.exec(line))) {
      namespaces[namespace][match[1]] = { kind: 'function' };
    } else if (namespace && !current && (match = /^    export const (\w+): typeof ([\w.]+);$/.exec(line))) {
      namespaces[namespace][match[1]] = { kind: 'class', ref: match[2] };
    } else if (namespace && !current && (match = /^    export const (\w+): ('[^']*'|{|string|number)/.exec(line))) {
      namespaces[namespace][match[1]] = { kind: match[2].startsWith("'") || match[2] === 'string' ? 'string' : 'object' };
      if (braces > 0) skipDepth = braces;
    } else if (braces > 0) {
      skipDepth = braces;  // an interface, a type literal, the Api interface
    }
  }
  return { namespaces, classes };
}

// A class's members with those of the classes it extends; `ref` is "namespace.Class".
function flatten(classes, ref, namespace) {
  const key = classes[ref] ? ref : `${namespace}.${ref}`;
  const declared = classes[key];
  if (!declared) return { static: new Set(), prototype: new Set(), missing: ref };
  const base = declared.extends ? flatten(classes, declared.extends, declared.namespace) : { static: [], prototype: [] };
  return {
    static: new Set([...base.static, ...declared.static]),
    prototype: new Set([...base.prototype, ...declared.prototype]),
    missing: base.missing,
  };
}

export function compare(runtime, declarations) {
  const faults = [];
  const { namespaces, classes } = declarations;
  const both = (a, b, what) => {
    for (const name of a) if (!b.has(name)) faults.push(`${what}: ${name} is in the page scripts, not in the declarations`);
    for (const name of b) if (!a.has(name)) faults.push(`${what}: ${name} is in the declarations, not in the page scripts`);
  };
  both(new Set(Object.keys(runtime)), new Set(Object.keys(namespaces)), 'namespaces');
  for (const [namespace, exports] of Object.entries(runtime)) {
    const declared = namespaces[namespace];
    if (!declared) continue;
    both(new Set(Object.keys(exports)), new Set(Object.keys(declared)), `namespace ${namespace}`);
    for (const [name, value] of Object.entries(exports)) {
      const declaration = declared[name];
      if (!declaration) continue;
      const kind = value.kind === 'class' || value.kind === 'function' || value.kind === 'string' ? value.kind : 'object';
      if (declaration.kind !== kind) {
        faults.push(`${namespace}.${name}: a ${kind} in the page scripts, declared as a ${declaration.kind}`);
        continue;
      }
      if (kind !== 'class') continue;
      const members = flatten(classes, declaration.ref, namespace);
      if (members.missing) faults.push(`${namespace}.${name}: its base class ${members.missing} is not declared`);
      both(new Set(value.static), members.static, `${namespace}.${name} (static)`);
      both(new Set(value.prototype), members.prototype, `${namespace}.${name}`);
    }
  }
  return faults;
}

const [scriptsDir, envFile, declarationsFile] = process.argv.slice(2);
const runtime = describeApi(loadApi(scriptsDir, pageNames(envFile)));
const declarations = parseDeclarations(readFileSync(declarationsFile, 'utf8'));
const faults = compare(runtime, declarations);
for (const fault of faults) console.log(fault);
const count = (listing) => Object.values(listing).reduce((sum, exports) => sum + Object.keys(exports).length, 0);
console.log(`${Object.keys(runtime).length} namespaces, ${count(runtime)} exported names compared; ` +
  `${faults.length} difference${faults.length === 1 ? '' : 's'}`);
process.exit(faults.length ? 1 : 0);
