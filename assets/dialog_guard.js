// Runs before the document's own scripts (after the bridge's) in every document of the window
// that is not the service's own (partner and ad frames, foreign pages, and every about:blank,
// srcdoc, data: or blob: document they make):
// alert returns, confirm answers false, prompt answers null and print does nothing, with no
// window shown. The replacements cannot be deleted or overwritten by the document.
(function () {
  "use strict";
  // The window's scope, put in by the window (its service host is in canonical, lower case).
  var SERVICE_HOST = __VQ_SCOPE__.serviceHost;
  var own = false;
  try {
    var origin = new URL(window.origin);
    own = origin.protocol === "https:" && origin.hostname === SERVICE_HOST;
  } catch (_) {}
  if (own) return;
  var quiet = {
    alert: function alert() {},
    confirm: function confirm() { return false; },
    prompt: function prompt() { return null; },
    print: function print() {},
  };
  Object.keys(quiet).forEach(function (name) {
    try {
      Object.defineProperty(window, name, {
        value: quiet[name], writable: false, enumerable: true, configurable: false,
      });
    } catch (_) {}
  });
})();
