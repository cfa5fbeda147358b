// Runs in the top-level document, in the program's isolated world: reports each navigation of the
// window that the document (or a document of its origin) starts. The engine tells the document
// about every step back or forward in the window's history, also one that a frame takes (its own
// history is the window's), so such a step is reported only right after the document's own
// history object was asked for it.
(function () {
  if (!window.navigation) return;
  var announce = vqNavigating;
  var ownStepAt = -Infinity;
  document.addEventListener("vq-history-step", function () { ownStepAt = performance.now(); },
                            true);
  window.navigation.addEventListener("navigate", function (e) {
    if (!e.isTrusted || !e.destination || e.hashChange) return;
    if (e.navigationType === "traverse") {
      if (performance.now() - ownStepAt > 2000) return;
      ownStepAt = -Infinity;
    }
    announce(e.destination.url);
  });
})();
