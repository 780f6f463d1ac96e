// Tells the page which window and web view it runs in.
// Runtime placeholders (each replaced by a JSON string literal):
//   __TEMPLATE_window_label__   label of the window holding the web view
//   __TEMPLATE_webview_label__  label of the web view
Object.defineProperty(window['@BRIDGE_OBJECT@'], 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_window_label__ },
    currentWebview: { label: __TEMPLATE_webview_label__ },
  },
});
