// Loads the page's global API scripts in a JavaScript engine, as the web view runs them, and lists what they
// define: namespaces, exported names, and for each exported class its static and prototype members, inherited
// ones included.
//
//   node load-api.mjs SCRIPTS_DIR PAGE_NAMES_ENV      (prints the listing as JSON)
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

export function pageNames(envFile) {
  const names = {};
  for (const line of readFileSync(envFile, 'utf8').split('\n')) {
    const match = /^([A-Z0-9_]+)=(.*)$/.exec(line);
    if (match) names[match[1]] = match[2];
  }
  return names;
}

// The global API bundles in the order the application injects them.
const BUNDLES = ['namespaces', 'autostart', 'notification', 'process', 'shell', 'updater'];

export function loadApi(scriptsDir, names) {
  const window = {
    Headers: globalThis.Headers,
    console,
    Notification: { permission: 'default', requestPermission: async () => 'default' },
  };
  window.window = window;
  // The page bridge object as the earlier scripts leave it; nothing here is called while the bundles load.
  window[names.BRIDGE_OBJECT] = {
    plugins: {},
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
    invoke: async () => null,
    transformCallback: () => 1,
    unregisterCallback: () => {},
    convertFileSrc: (path, protocol) => `${protocol}://localhost/${encodeURIComponent(path)}`,
  };
  const context = vm.createContext(window);
  for (const bundle of BUNDLES) {
    const file = `${scriptsDir}/api/${bundle}.js`;
    const source = readFileSync(file, 'utf8').replace(/@([A-Z0-9_]+)@/g, (token, name) => {
      if (!(name in names)) throw new Error(`${file}: unknown page name ${token}`);
      return names[name];
    });
    vm.runInContext(source, context, { filename: file });
  }
  return window[names.GLOBAL_API_OBJECT];
}

const isClass = (value) => typeof value === 'function' && /^class\b/.test(Function.prototype.toString.call(value));

// Own names of `object` and of the objects it inherits from, up to the language's own. The scripts run in a realm
// of their own, so its intrinsics are told by shape: Object.prototype has no prototype, and Function.prototype,
// unlike a class, has no "prototype" property of its own.
const isObjectPrototype = (at) => Object.getPrototypeOf(at) === null;
const isFunctionPrototype = (at) => !Object.prototype.hasOwnProperty.call(at, 'prototype');
function members(object, isEnd, skip) {
  const names = new Set();
  for (let at = object; at && !isEnd(at); at = Object.getPrototypeOf(at)) {
    for (const name of Object.getOwnPropertyNames(at)) if (!skip.includes(name)) names.add(name);
  }
  return [...names].sort();
}

export function describeApi(api) {
  const listing = {};
  for (const namespace of Object.getOwnPropertyNames(api).sort()) {
    const exports = {};
    for (const name of Object.getOwnPropertyNames(api[namespace]).sort()) {
      const value = api[namespace][name];
      if (isClass(value)) {
        exports[name] = {
          kind: 'class',
          static: members(value, isFunctionPrototype, ['length', 'name', 'prototype']),
          prototype: members(value.prototype, isObjectPrototype, ['constructor']),
        };
      } else {
        exports[name] = { kind: typeof value };
      }
    }
    listing[namespace] = exports;
  }
  return listing;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [scriptsDir, envFile] = process.argv.slice(2);
  const names = pageNames(envFile);
  console.log(JSON.stringify(describeApi(loadApi(scriptsDir, names)), null, 1));
}
