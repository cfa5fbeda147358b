// The page bridge's global object, `__APP_BRIDGE__`, with the shell's members. Runs first in
// every document, before the extensions' members and before the page's own scripts.
(function () {
    "use strict";
    if (Object.prototype.hasOwnProperty.call(window, "__APP_BRIDGE__")) return;

    // Filled in by the shell for the web view this runs in.
    const WINDOW_LABEL = "__VQ_WINDOW_LABEL__";

    const CALL = "vq-bridge:call";
    const REPLY = "vq-bridge:reply";
    const HELLO = "vq-bridge:hello";
    const READY = "vq-bridge:ready";
    const CHANNEL_PREFIX = "__VQ_CHANNEL__:";
    const FETCH = "plugin:__bridge__|fetch_channel_data";

    // Taken at injection, so page code that replaces them later cannot bend the bridge.
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
    const listen = EventTarget.prototype.addEventListener.bind(window);
    const NativeCustomEvent = CustomEvent;
    const NativePromise = Promise;
    const NativeMap = Map;
    const isArray = Array.isArray;
    const later = setTimeout;

    // --- core --------------------------------------------------------------------------------

    let nextCall = 1;
    const pending = new NativeMap();
    let channelInCall = false;

    listen(REPLY, function (event) {
        let reply;
        try {
            reply = parse(event.detail);
        } catch (_) {
            return;
        }
        if (!reply || typeof reply.id !== "number") return;
        const call = pending.get(reply.id);
        if (!call) return;
        pending.delete(reply.id);
        if (reply.ok) call.resolve(reply.value);
        else call.reject(reply.error);
    });

    // The isolated side's scripts may run after this document's other start-up scripts (the
    // engine does not order script worlds), and a call sent before it listens would be lost
    // and never settle. Calls wait here until it says it listens; it says so when it starts
    // and again in answer to HELLO, so whichever side starts first, the two meet.
    let sideListens = false;
    const unsent = [];

    function post(text) {
        dispatch(new NativeCustomEvent(CALL, { detail: text }));
    }

    listen(READY, function () {
        if (sideListens) return;
        sideListens = true;
        for (let i = 0; i < unsent.length; i++) post(unsent[i]);
        unsent.length = 0;
    });
    dispatch(new NativeCustomEvent(HELLO));

    // Sends one call; resolves with its result, rejects with the refusal's message.
    function send(cmd, args) {
        return new NativePromise(function (resolve, reject) {
            const id = nextCall++;
            let text;
            channelInCall = false;
            try {
                text = stringify({ id: id, cmd: cmd, args: args });
            } catch (error) {
                reject(error);
                return;
            }
            const carriesChannel = channelInCall;
            pending.set(id, {
                resolve: function (value) {
                    resolve(value);
                    if (carriesChannel) fetchChannels();
                },
                reject: reject,
            });
            if (sideListens) post(text);
            else unsent[unsent.length] = text;
        });
    }

    let mockHandler = null;

    function invoke(cmd, args, options) {
        if (args === undefined || args === null) args = {};
        if (mockHandler) {
            try {
                return NativePromise.resolve(mockHandler(cmd, args, options));
            } catch (error) {
                return NativePromise.reject(error);
            }
        }
        return send(String(cmd), args);
    }

    // A callback native code can send messages to. Handed to a command as an argument.
    const channels = new NativeMap();
    let nextChannel = 1;
    let fetching = false;

    class Channel {
        constructor(onmessage) {
            this.id = nextChannel++;
            this.onmessage = typeof onmessage === "function" ? onmessage : function () {};
            channels.set(this.id, this);
        }
        close() {
            channels.delete(this.id);
        }
        toJSON() {
            channelInCall = true;
            return CHANNEL_PREFIX + this.id;
        }
    }

    // Keeps one fetch of channel messages waiting at native side while there are channels.
    function fetchChannels() {
        if (fetching || channels.size === 0) return;
        fetching = true;
        send(FETCH, {}).then(function (batch) {
            fetching = false;
            if (isArray(batch)) {
                for (const entry of batch) {
                    const channel = isArray(entry) ? channels.get(entry[0]) : undefined;
                    if (!channel) continue;
                    let message;
                    try {
                        message = parse(entry[1]);
                    } catch (_) {
                        continue;
                    }
                    try {
                        channel.onmessage(message);
                    } catch (error) {
                        later(function () {
                            throw error;
                        });
                    }
                }
            }
            fetchChannels();
        }, function () {
            fetching = false;
        });
    }

    const core = Object.freeze({
        invoke: invoke,
        Channel: Channel,
        isBridge: function () {
            return true;
        },
    });

    // --- dpi ---------------------------------------------------------------------------------

    class LogicalSize {
        constructor(width, height) {
            this.type = "Logical";
            this.width = width;
            this.height = height;
        }
        toPhysical(scaleFactor) {
            return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
        }
    }
    class PhysicalSize {
        constructor(width, height) {
            this.type = "Physical";
            this.width = width;
            this.height = height;
        }
        toLogical(scaleFactor) {
            return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
        }
    }
    class LogicalPosition {
        constructor(x, y) {
            this.type = "Logical";
            this.x = x;
            this.y = y;
        }
        toPhysical(scaleFactor) {
            return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
        }
    }
    class PhysicalPosition {
        constructor(x, y) {
            this.type = "Physical";
            this.x = x;
            this.y = y;
        }
        toLogical(scaleFactor) {
            return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
        }
    }
    const dpi = Object.freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });

    // --- event -------------------------------------------------------------------------------

    function listenEvent(name, handler, options) {
        const channel = new Channel(handler);
        const target = options && options.target !== undefined ? options.target : { kind: "Any" };
        return invoke("plugin:event|listen", { event: name, target: target, handler: channel })
            .then(function (eventId) {
                return function unlisten() {
                    channel.close();
                    return invoke("plugin:event|unlisten", { event: name, eventId: eventId });
                };
            }, function (error) {
                channel.close();
                throw error;
            });
    }

    const event = Object.freeze({
        listen: listenEvent,
        once: function (name, handler, options) {
            let stop = null;
            const done = listenEvent(name, function (message) {
                if (stop) stop();
                handler(message);
            }, options);
            return done.then(function (unlisten) {
                stop = unlisten;
                return unlisten;
            });
        },
        emit: function (name, payload) {
            return invoke("plugin:event|emit", { event: name, payload: payload });
        },
        emitTo: function (target, name, payload) {
            return invoke("plugin:event|emit_to", { target: target, event: name, payload: payload });
        },
    });

    // --- app ---------------------------------------------------------------------------------

    const app = Object.freeze({
        getVersion: function () {
            return invoke("plugin:app|version");
        },
        getName: function () {
            return invoke("plugin:app|name");
        },
        getIdentifier: function () {
            return invoke("plugin:app|identifier");
        },
        getShellVersion: function () {
            return invoke("plugin:app|shell_version");
        },
        getBundleType: function () {
            return invoke("plugin:app|bundle_type");
        },
        supportsMultipleWindows: function () {
            return invoke("plugin:app|supports_multiple_windows");
        },
    });

    // --- path --------------------------------------------------------------------------------

    const BaseDirectory = Object.freeze({
        Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7,
        Picture: 8, Public: 9, Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14,
        AppLocalData: 15, AppCache: 16, AppLog: 17, Desktop: 18, Executable: 19, Font: 20,
        Home: 21, Runtime: 22, Template: 23,
    });

    function directory(kind) {
        return function () {
            return invoke("plugin:path|resolve_directory", { directory: kind });
        };
    }

    const path = Object.freeze({
        BaseDirectory: BaseDirectory,
        sep: function () {
            return "/";
        },
        delimiter: function () {
            return ":";
        },
        audioDir: directory(BaseDirectory.Audio),
        cacheDir: directory(BaseDirectory.Cache),
        configDir: directory(BaseDirectory.Config),
        dataDir: directory(BaseDirectory.Data),
        localDataDir: directory(BaseDirectory.LocalData),
        documentDir: directory(BaseDirectory.Document),
        downloadDir: directory(BaseDirectory.Download),
        pictureDir: directory(BaseDirectory.Picture),
        publicDir: directory(BaseDirectory.Public),
        videoDir: directory(BaseDirectory.Video),
        resourceDir: directory(BaseDirectory.Resource),
        tempDir: directory(BaseDirectory.Temp),
        appConfigDir: directory(BaseDirectory.AppConfig),
        appDataDir: directory(BaseDirectory.AppData),
        appLocalDataDir: directory(BaseDirectory.AppLocalData),
        appCacheDir: directory(BaseDirectory.AppCache),
        appLogDir: directory(BaseDirectory.AppLog),
        desktopDir: directory(BaseDirectory.Desktop),
        executableDir: directory(BaseDirectory.Executable),
        fontDir: directory(BaseDirectory.Font),
        homeDir: directory(BaseDirectory.Home),
        runtimeDir: directory(BaseDirectory.Runtime),
        templateDir: directory(BaseDirectory.Template),
        resolveResource: function (resourcePath) {
            return invoke("plugin:path|resolve_directory",
                          { directory: BaseDirectory.Resource, path: resourcePath });
        },
        normalize: function (p) {
            return invoke("plugin:path|normalize", { path: p });
        },
        join: function () {
            return invoke("plugin:path|join", { paths: Array.prototype.slice.call(arguments) });
        },
        resolve: function () {
            return invoke("plugin:path|resolve", { paths: Array.prototype.slice.call(arguments) });
        },
        dirname: function (p) {
            return invoke("plugin:path|dirname", { path: p });
        },
        extname: function (p) {
            return invoke("plugin:path|extname", { path: p });
        },
        basename: function (p, ext) {
            return invoke("plugin:path|basename", { path: p, ext: ext });
        },
        isAbsolute: function (p) {
            return invoke("plugin:path|is_absolute", { path: p });
        },
    });

    // --- window, webview ---------------------------------------------------------------------

    function query(group, command) {
        return function () {
            return invoke("plugin:" + group + "|" + command, { label: this.label });
        };
    }

    function sizeOf(answer) {
        return new PhysicalSize(answer.width, answer.height);
    }
    function positionOf(answer) {
        return new PhysicalPosition(answer.x, answer.y);
    }

    class AppWindow {
        constructor(label) {
            this.label = label;
        }
        async innerSize() {
            return sizeOf(await query("window", "inner_size").call(this));
        }
        async outerSize() {
            return sizeOf(await query("window", "outer_size").call(this));
        }
        async innerPosition() {
            return positionOf(await query("window", "inner_position").call(this));
        }
        async outerPosition() {
            return positionOf(await query("window", "outer_position").call(this));
        }
        async cursorPosition() {
            return positionOf(await query("window", "cursor_position").call(this));
        }
        monitorFromPoint(x, y) {
            return invoke("plugin:window|monitor_from_point", { label: this.label, x: x, y: y });
        }
    }
    const windowQueries = {
        title: "title", scaleFactor: "scale_factor", isVisible: "is_visible",
        isFocused: "is_focused", isMaximized: "is_maximized", isMinimized: "is_minimized",
        isFullscreen: "is_fullscreen", isDecorated: "is_decorated", isResizable: "is_resizable",
        isAlwaysOnTop: "is_always_on_top", isClosable: "is_closable", isEnabled: "is_enabled",
        isMaximizable: "is_maximizable", isMinimizable: "is_minimizable", theme: "theme",
        currentMonitor: "current_monitor", primaryMonitor: "primary_monitor",
        availableMonitors: "available_monitors",
    };
    for (const name of Object.keys(windowQueries)) {
        AppWindow.prototype[name] = query("window", windowQueries[name]);
    }

    class AppWebview {
        constructor(windowLabel, label) {
            this.windowLabel = windowLabel;
            this.label = label;
        }
        async position() {
            return positionOf(await query("webview", "webview_position").call(this));
        }
        async size() {
            return sizeOf(await query("webview", "webview_size").call(this));
        }
    }

    const appWindow = Object.freeze({
        getCurrentWindow: function () {
            return new AppWindow(WINDOW_LABEL);
        },
        getAllWindows: function () {
            return invoke("plugin:window|get_all_windows").then(function (labels) {
                return labels.map(function (label) {
                    return new AppWindow(label);
                });
            });
        },
        Window: AppWindow,
    });

    const webview = Object.freeze({
        getCurrentWebview: function () {
            return new AppWebview(WINDOW_LABEL, WINDOW_LABEL);
        },
        getAllWebviews: function () {
            return invoke("plugin:webview|get_all_webviews").then(function (all) {
                return all.map(function (w) {
                    return new AppWebview(w.windowLabel, w.label);
                });
            });
        },
        Webview: AppWebview,
    });

    // A window and its one web view, seen as one.
    const webviewWindow = Object.freeze({
        getCurrentWebviewWindow: function () {
            const both = new AppWindow(WINDOW_LABEL);
            both.position = AppWebview.prototype.position;
            both.size = AppWebview.prototype.size;
            return both;
        },
    });

    // --- image, menu, tray: the shell answers these commands as not found ----------------------

    const image = Object.freeze({
        Image: Object.freeze({
            new: function (rgba, width, height) {
                return invoke("plugin:image|new", { rgba: rgba, width: width, height: height });
            },
            fromBytes: function (bytes) {
                return invoke("plugin:image|from_bytes", { bytes: bytes });
            },
            fromPath: function (p) {
                return invoke("plugin:image|from_path", { path: p });
            },
        }),
    });
    const menu = Object.freeze({
        Menu: Object.freeze({
            new: function (options) {
                return invoke("plugin:menu|new", { kind: "Menu", options: options });
            },
        }),
    });
    const tray = Object.freeze({
        TrayIcon: Object.freeze({
            new: function (options) {
                return invoke("plugin:tray|new", { options: options });
            },
        }),
    });

    // --- mocks: lets page tests answer calls themselves --------------------------------------

    const mocks = Object.freeze({
        mockIPC: function (handler) {
            mockHandler = typeof handler === "function" ? handler : null;
        },
        clearMocks: function () {
            mockHandler = null;
        },
    });

    Object.defineProperty(window, "__APP_BRIDGE__", {
        value: {
            app: app,
            core: core,
            dpi: dpi,
            event: event,
            image: image,
            menu: menu,
            mocks: mocks,
            path: path,
            tray: tray,
            webview: webview,
            webviewWindow: webviewWindow,
            window: appWindow,
        },
        enumerable: false,
        configurable: false,
        writable: false,
    });
})();
