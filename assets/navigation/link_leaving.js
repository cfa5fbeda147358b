// Runs in the top-level document only, in the program's isolated world, which page scripts
// cannot reach. A plain click on a link that would take the page out of the window's scope is
// cancelled here and its address sent to the window (vqLeave, given to this world alone by the
// window's web-process extension), after the page's own handlers had their say. The window fills
// in its scope (hosts and the leaving path prefix) below. A middle or modified click on a link that
// stays asks the engine for a new window, which loads in this one: it is announced as the
// document's own (vqNavigating), as a frame's request for a new window is not.
(function () {
  var scope = __VQ_SCOPE__;
  function keeps(u) {
    if (u.protocol !== "http:" && u.protocol !== "https:") return true;
    if (scope.hosts.indexOf(u.hostname) < 0) return false;
    return !(scope.leavingPrefix && u.pathname.indexOf(scope.leavingPrefix) === 0);
  }
  function linkOf(e) {
    var path = e.composedPath ? e.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var n = path[i];
      if (n && (n.localName === "a" || n.localName === "area") && n.hasAttribute("href"))
        return n;
    }
    return null;
  }
  function announceNewWindow(e) {
    if (!e.isTrusted || e.defaultPrevented) return;
    var link = linkOf(e);
    if (!link || link.hasAttribute("download")) return;
    var u;
    try { u = new URL(link.href); } catch (_) { return; }
    if ((u.protocol === "http:" || u.protocol === "https:") && keeps(u)) vqNavigating(u.href);
  }
  // Every real click in this document is reported first, before the page's own handlers run
  // (one of which may ask for a file dialog): the window lets a file dialog open only after one.
  window.addEventListener("click", function (e) {
    if (e.isTrusted) vqClicked(location.href);
  }, true);
  window.addEventListener("auxclick", function (e) {
    if (e.button === 1) announceNewWindow(e);
  }, false);
  window.addEventListener("click", function (e) {
    if (e.button === 0 && (e.metaKey || e.ctrlKey || e.shiftKey)) {
      announceNewWindow(e);
      return;
    }
    if (e.defaultPrevented || e.button !== 0 || e.altKey) return;
    var link = linkOf(e);
    if (!link || link.hasAttribute("download")) return;
    var target = (link.getAttribute("target") || "").toLowerCase();
    if (target && target !== "_self" && target !== "_top" && target !== "_parent") return;
    var u;
    try { u = new URL(link.href); } catch (_) { return; }
    if (keeps(u)) return;
    e.preventDefault();
    vqLeave(u.href);
  }, false);
})();
