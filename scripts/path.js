// Path separators of this platform for the page's path API. No runtime placeholders.
Object.defineProperty(window['@BRIDGE_OBJECT@'].plugins, 'path', { value: { sep: '/', delimiter: ':' } });
