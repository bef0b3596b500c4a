// The path separators of the shell's OS, for the page's path helpers.
Object.defineProperty(window.__BRIDGE_INTERNALS__.plugins, 'path', {
  value: { sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ },
});
