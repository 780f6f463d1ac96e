// Drag regions: elements marked with the drag-region attribute move the window on a press and toggle its maximized
// state on a double click (macOS form: the toggle happens on the second release, where the press was).
// No runtime placeholders.
const attribute = '@DRAG_REGION_ATTRIBUTE@';
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

function isClickable(element) {
  const editable = element.getAttribute('contenteditable');
  const tabIndex = element.getAttribute('tabindex');
  return clickableTags.has(element.tagName)
    || (editable !== null && editable !== 'false')
    || (tabIndex !== null && tabIndex !== '-1')
    || clickableRoles.has(element.getAttribute('role'));
}

function inDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) continue;
    const value = element.getAttribute(attribute);
    if (value === null) {
      if (isClickable(element)) return false;
    } else if (value === 'false') {
      return false;
    } else if (value === 'deep') {
      return true;
    } else if (value === '' || value === 'true') {
      return element === event.target;
    }
  }
  return false;
}

const invoke = (command) => window['@BRIDGE_OBJECT@'].invoke(command);
let doubleClickAt = null;

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !inDragRegion(event)) return;
  if (event.detail === 2) {
    doubleClickAt = [event.clientX, event.clientY];
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  invoke('plugin:window|start_dragging');
});

document.addEventListener('mouseup', (event) => {
  if (event.button !== 0 || event.detail !== 2 || doubleClickAt === null) return;
  if (event.clientX === doubleClickAt[0] && event.clientY === doubleClickAt[1] && inDragRegion(event)) {
    invoke('plugin:window|internal_toggle_maximize');
  }
});
