// Runs in the top-level document's own world, before its scripts: tells the link world when the
// document itself asks its history to go back or forward. Frames of other origins cannot reach
// this document, so they cannot say so.
(function () {
  var history = History.prototype;
  ["back", "forward", "go"].forEach(function (name) {
    var step = history[name];
    Object.defineProperty(history, name, {
      configurable: true, writable: true,
      value: function () {
        document.dispatchEvent(new Event("vq-history-step"));
        return step.apply(this, arguments);
      }
    });
  });
})();
