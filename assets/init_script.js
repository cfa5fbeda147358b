(function () {
  if (window.__vqApp === true) return;
  window.__vqApp = true;
  try {
    document.documentElement.classList.add("vq-app");
  } catch (_) {}
})();
