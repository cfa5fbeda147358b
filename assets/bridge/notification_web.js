// The notification extension's page script: the page's web notifications become native ones.
// Each `new Notification(title, options)` goes to the `notify` command with all its options and
// its title. `Notification.permission` only changes from here.
(function () {
    "use strict";
    const bridge = window.__APP_BRIDGE__;
    if (!bridge || !bridge.notification) return;
    const api = bridge.notification;

    let permission = "default";

    function WebNotification(title, options) {
        const request = Object.assign({}, options && typeof options === "object" ? options : {},
                                      { title: String(title) });
        api.sendNotification(request).catch(function () {});
    }

    Object.defineProperty(WebNotification, "permission", {
        enumerable: true,
        get: function () {
            return permission;
        },
        set: function () {
            throw new Error("Readonly property");
        },
    });

    WebNotification.requestPermission = function () {
        return api.requestPermission().then(function (answer) {
            permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default"
                                                                                   : answer;
            return answer;
        });
    };

    window.Notification = WebNotification;

    api.isPermissionGranted().then(function (granted) {
        if (granted === true) permission = "granted";
    }, function () {});
})();
