// A page script naming a page name that the names file lacks.
const object = window["@BRIDGE_OBJECT@"];
const other = window["@BRIDGE_OBJCT@"];
