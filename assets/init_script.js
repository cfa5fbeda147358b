// The program's own page script, run once in every document (pages and frames) after the
// bridge's and the extensions' scripts. It marks the page as running in the application, turns
// foreign links, new-window links and window.open into navigations of this window (which the
// navigation handler then judges), and sends the page's web notifications as native ones.
(function () {
  "use strict";
  if (window.__vqApp === true) return;
  window.__vqApp = true;
  try {
    document.documentElement.classList.add("vq-app");
  } catch (_) {}

  // The window's scope, put in by the window (its service host is in canonical, lower case).
  var SERVICE_HOST = __VQ_SCOPE__.serviceHost;
  var EXTERNAL_SCHEMES = ["http:", "https:", "mailto:", "tg:"];

  function resolve(address) {
    try {
      return new URL(address, document.baseURI);
    } catch (_) {
      return null;
    }
  }

  function isExternal(url) {
    return url.host !== SERVICE_HOST && EXTERNAL_SCHEMES.indexOf(url.protocol) !== -1;
  }

  function navigate(url) {
    window.location.assign(url.href);
  }

  // Capturing on the document, so it runs before the opener's link-click script.
  document.addEventListener("click", function (event) {
    var node = event.target;
    if (!node) return;
    var element = node.nodeType === 1 ? node : node.parentElement;
    var link = element && typeof element.closest === "function" ? element.closest("a[href]") : null;
    if (!link || link.hasAttribute("download")) return;
    var url = resolve(link.getAttribute("href"));
    if (!url) return;
    if (isExternal(url) || link.getAttribute("target") === "_blank") {
      event.preventDefault();
      navigate(url);
    }
  }, true);

  var pageOpen = window.open;
  window.open = function (address) {
    if (address === undefined || address === null) return null;
    var text = String(address);
    if (text === "") return null;
    var url = resolve(text);
    if (!url) return pageOpen.apply(window, arguments);
    navigate(url);
    return null;
  };

  // The three notification operations, from the bridge's `notification` member or, where only
  // `core` exists, over its invoke under the extension name "notifications".
  function notificationApi() {
    var bridge = window.__APP_BRIDGE__;
    if (!bridge) return null;
    var member = bridge.notification;
    if (member) {
      return {
        send: function (options) { return member.sendNotification(options); },
        request: function () { return member.requestPermission(); },
        granted: function () { return member.isPermissionGranted(); },
      };
    }
    var core = bridge.core;
    if (!core || typeof core.invoke !== "function") return null;
    return {
      send: function (options) {
        return Promise.resolve(core.invoke("plugin:notifications|notify", { options: options }))
          .catch(function () {});
      },
      request: function () { return core.invoke("plugin:notifications|request_permission"); },
      granted: function () {
        return Promise.resolve(core.invoke("plugin:notifications|is_permission_granted"))
          .then(function (answer) { return answer === true; });
      },
    };
  }

  function hookNotifications() {
    var api = notificationApi();
    if (!api) return false;
    function VqNotification(title, options) {
      var body = options && options.body !== undefined && options.body !== null ? String(options.body) : "";
      try {
        Promise.resolve(api.send({ title: String(title), body: body })).catch(function () {});
      } catch (_) {}
    }
    VqNotification.permission = "default";
    VqNotification.requestPermission = function () {
      return Promise.resolve().then(api.request).then(function (answer) {
        VqNotification.permission = answer;
        return answer;
      });
    };
    window.Notification = VqNotification;
    Promise.resolve().then(api.granted).then(function (granted) {
      if (granted === true) VqNotification.permission = "granted";
      else return VqNotification.requestPermission();
    }).catch(function () {});
    return true;
  }

  if (!hookNotifications()) {
    document.addEventListener("DOMContentLoaded", function () {
      try {
        hookNotifications();
      } catch (_) {}
    }, { once: true });
  }

  // Is version a newer than version b? The first three dot-separated parts count, each by its
  // leading digits ("10-rc1" is 10); anything else is 0.
  function isNewer(a, b) {
    function parts(version) {
      return String(version).split(".").map(function (part) {
        var digits = /^[0-9]+/.exec(part);
        return digits ? Number(digits[0]) : 0;
      });
    }
    var x = parts(a);
    var y = parts(b);
    for (var i = 0; i < 3; i++) {
      var p = x[i] || 0;
      var q = y[i] || 0;
      if (p !== q) return p > q;
    }
    return false;
  }

  // Once per tab: offers a newer installer on Android; elsewhere it ends after the fetch.
  function checkForUpdate() {
    var bridge = window.__APP_BRIDGE__;
    if (!bridge || !bridge.app || location.host !== SERVICE_HOST) return;
    try {
      if (sessionStorage.getItem("vqUpd") !== null) return;
      sessionStorage.setItem("vqUpd", "1");
    } catch (_) {}
    Promise.all([
      Promise.resolve().then(function () { return bridge.app.getVersion(); }),
      fetch("/dl/latest.json", { cache: "no-store" }).then(function (response) { return response.json(); }),
    ]).then(function (answers) {
      var running = answers[0];
      var release = answers[1];
      if (!release || !release.version || !isNewer(release.version, running)) return;
      if (!/android/i.test(navigator.userAgent)) return;
      var files = Array.isArray(release.files) ? release.files : [];
      var entry = null;
      for (var i = 0; i < files.length && !entry; i++) {
        if (files[i] && files[i].platform === "android") entry = files[i];
      }
      if (!entry) return;
      var question = "Có bản VQ Rurivov " + release.version + " (máy đang dùng " + running + ")." +
        (release.notes ? "\n" + release.notes : "") + "\n\nTải bản cài mới?";
      if (window.confirm(question)) {
        window.location.assign("/dl/" + encodeURIComponent(entry.file));
      }
    }).catch(function () {});
  }

  function scheduleUpdateCheck() {
    setTimeout(checkForUpdate, 3000);
  }
  if (document.readyState === "complete") scheduleUpdateCheck();
  else window.addEventListener("load", scheduleUpdateCheck);
})();
