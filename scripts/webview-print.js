// Routes the page's print function to the web view's native print command. No runtime placeholders.
window.print = () => window['@BRIDGE_OBJECT@'].invoke('plugin:webview|print');
