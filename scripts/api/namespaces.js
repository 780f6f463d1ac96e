// Global API object: the page-facing namespaces over the bridge's invoke (app, core, dpi, event, image, menu, mocks,
// path, tray, webview, webviewWindow, window). No runtime placeholders.
window['@GLOBAL_API_BUNDLE_VAR@'] = (function () {
  'use strict';
  const bridge = window['@BRIDGE_OBJECT@'];
  const SERIALIZE_TO_IPC_FN = '@SERIALIZE_TO_IPC_KEY@';

  const lowerFirst = (name) => name[0].toLowerCase() + name.slice(1);
  const snake = (name) => name.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
  const stringEnum = (names, value = lowerFirst) =>
    Object.freeze(Object.fromEntries(names.split(' ').map((name) => [name, value(name)])));
  const defineMethod = (target, name, value) =>
    Object.defineProperty(target, name, { value, writable: true, configurable: true });

  // ---- mocks: page-side stand-ins for tests; they change this object only, never the bridge ----
  const mocked = { ipc: null, os: null, label: null };
  const mocks = {
    mockIPC(handler) {
      mocked.ipc = handler;
    },
    mockWindows(current) {
      mocked.label = current;
    },
    mockConvertFileSrc(osName) {
      mocked.os = osName;
    },
    clearMocks() {
      mocked.ipc = mocked.os = mocked.label = null;
    },
  };

  // ---- core ----
  async function invoke(cmd, args = {}, options) {
    return mocked.ipc ? mocked.ipc(cmd, args) : bridge.invoke(cmd, args, options);
  }
  const transformCallback = (callback, once = false) => bridge.transformCallback(callback, once);
  function convertFileSrc(path, protocol = 'asset') {
    if (!mocked.os) return bridge.convertFileSrc(path, protocol);
    const encoded = encodeURIComponent(path);
    return mocked.os === 'windows' || mocked.os === 'android'
      ? `http://${protocol}.localhost/${encoded}`
      : `${protocol}://localhost/${encoded}`;
  }

  // A stream of messages from a native command, delivered in the order they were sent.
  class Channel {
    #onmessage;
    #next = 0;
    #early = new Map();
    #endAt = null;

    constructor(onmessage) {
      this.#onmessage = onmessage ?? (() => {});
      this.id = bridge.transformCallback(({ message, end, index }) => {
        if (end) {
          if (index === this.#next) this.#close();
          else this.#endAt = index;
        } else if (index === this.#next) {
          this.#deliver(message);
          while (this.#early.has(this.#next)) {
            const early = this.#early.get(this.#next);
            this.#early.delete(this.#next);
            this.#deliver(early);
          }
          if (this.#next === this.#endAt) this.#close();
        } else if (index > this.#next) {
          this.#early.set(index, message);
        }
      });
    }
    #deliver(message) {
      this.#next += 1;
      this.#onmessage(message);
    }
    #close() {
      bridge.unregisterCallback(this.id);
    }
    get onmessage() {
      return this.#onmessage;
    }
    set onmessage(handler) {
      this.#onmessage = handler;
    }
    [SERIALIZE_TO_IPC_FN]() {
      return `__CHANNEL__:${this.id}`;
    }
    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  // A native object held for the page under a resource id.
  class Resource {
    #rid;
    constructor(rid) {
      this.#rid = rid;
    }
    get rid() {
      return this.#rid;
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  // A resource that the native side also knows by a string id (menu objects, status-bar icons).
  class IdentifiedResource extends Resource {
    #id;
    constructor(rid, id) {
      super(rid);
      this.#id = id;
    }
    get id() {
      return this.#id;
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      Object.assign(this, { plugin, event, channelId });
    }
    unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, { event: this.event, channelId: this.channelId });
    }
  }

  async function addPluginListener(plugin, event, handler) {
    const channel = new Channel(handler);
    const args = { event, handler: channel };
    try {
      await invoke(`plugin:${plugin}|register_listener`, args);
    } catch {
      await invoke(`plugin:${plugin}|registerListener`, args);
    }
    return new PluginListener(plugin, event, channel.id);
  }

  const core = {
    Channel,
    PluginListener,
    Resource,
    SERIALIZE_TO_IPC_FN,
    addPluginListener,
    checkPermissions: (plugin) => invoke(`plugin:${plugin}|check_permissions`),
    convertFileSrc,
    invoke,
    ['@PRESENCE_TEST@']: () => Boolean(window['@PRESENCE_FLAG@']),
    requestPermissions: (plugin) => invoke(`plugin:${plugin}|request_permissions`),
    transformCallback,
  };

  // ---- dpi ----
  // Sizes and positions in logical or physical pixels; each kind converts to the other by the scale factor.
  const measure = (type, a, b, counterpart) => class {
    constructor(first, second) {
      const value = typeof first === 'object' ? first : { [a]: first, [b]: second };
      this.type = type;
      this[a] = value[a];
      this[b] = value[b];
    }
    [type === 'Logical' ? 'toPhysical' : 'toLogical'](scaleFactor) {
      const scale = (v) => (type === 'Logical' ? v * scaleFactor : v / scaleFactor);
      return new (counterpart())(scale(this[a]), scale(this[b]));
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { [a]: this[a], [b]: this[b] };
    }
    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  };
  class LogicalSize extends measure('Logical', 'width', 'height', () => PhysicalSize) {}
  class PhysicalSize extends measure('Physical', 'width', 'height', () => LogicalSize) {}
  class LogicalPosition extends measure('Logical', 'x', 'y', () => PhysicalPosition) {}
  class PhysicalPosition extends measure('Physical', 'x', 'y', () => LogicalPosition) {}

  // Either kind of size or position, sent tagged with its kind: {"Logical": {...}} or {"Physical": {...}}.
  class Either {
    #value;
    constructor(field, value) {
      this[field] = value;
      this.#value = value;
    }
    toLogical(scaleFactor) {
      return this.#value.type === 'Logical' ? this.#value : this.#value.toLogical(scaleFactor);
    }
    toPhysical(scaleFactor) {
      return this.#value.type === 'Physical' ? this.#value : this.#value.toPhysical(scaleFactor);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { [this.#value.type]: this.#value[SERIALIZE_TO_IPC_FN]() };
    }
    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }
  class Size extends Either {
    constructor(size) {
      super('size', size);
    }
  }
  class Position extends Either {
    constructor(position) {
      super('position', position);
    }
  }
  const asSize = (size) => (size instanceof Size ? size : new Size(size));
  const asPosition = (position) => (position instanceof Position ? position : new Position(position));
  const dpi = { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, Position, Size };

  // ---- event ----
  const TrelmarkEvent = Object.freeze({
    WINDOW_RESIZED: '@EVENT_WINDOW_RESIZED@',
    WINDOW_MOVED: '@EVENT_WINDOW_MOVED@',
    WINDOW_CLOSE_REQUESTED: '@EVENT_WINDOW_CLOSE_REQUESTED@',
    WINDOW_DESTROYED: '@EVENT_WINDOW_DESTROYED@',
    WINDOW_FOCUS: '@EVENT_WINDOW_FOCUS@',
    WINDOW_BLUR: '@EVENT_WINDOW_BLUR@',
    WINDOW_SCALE_FACTOR_CHANGED: '@EVENT_WINDOW_SCALE_FACTOR_CHANGED@',
    WINDOW_THEME_CHANGED: '@EVENT_WINDOW_THEME_CHANGED@',
    WINDOW_CREATED: '@EVENT_WINDOW_CREATED@',
    WEBVIEW_CREATED: '@EVENT_WEBVIEW_CREATED@',
    DRAG_ENTER: '@EVENT_DRAG_ENTER@',
    DRAG_OVER: '@EVENT_DRAG_OVER@',
    DRAG_DROP: '@EVENT_DRAG_DROP@',
    DRAG_LEAVE: '@EVENT_DRAG_LEAVE@',
  });
  const toTarget = (target) => (typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target ?? { kind: 'Any' });

  async function unlisten(event, eventId) {
    window['@EVENT_PLUGIN_INTERNALS@'].unregisterListener(event, eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  }
  async function listen(event, handler, options) {
    const target = toTarget(options?.target);
    const eventId = await invoke('plugin:event|listen', { event, target, handler: transformCallback(handler) });
    return () => unlisten(event, eventId);
  }
  function once(event, handler, options) {
    return listen(event, (data) => {
      unlisten(event, data.id);
      return handler(data);
    }, options);
  }
  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload });
  const emitTo = (target, event, payload) => invoke('plugin:event|emit_to', { target: toTarget(target), event, payload });
  const event = { ['@EVENT_ENUM@']: TrelmarkEvent, emit, emitTo, listen, once };

  // ---- image ----
  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba: transformImage(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await invoke('plugin:image|from_bytes', { bytes: transformImage(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await invoke('plugin:image|from_path', { path }));
    }
    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }
    size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }
  // Wherever a command takes an image: a file path, encoded bytes, {rgba, width, height}, or an Image's rid.
  function transformImage(image) {
    if (image == null) return null;
    return image instanceof Image ? image.rid : image;
  }
  const image = { Image, transformImage };

  // ---- menu ----
  const NativeIcon = stringEnum('Add Advanced Bluetooth Bookmarks Caution ColorPanel ColumnView Computer '
    + 'EnterFullScreen Everyone ExitFullScreen FlowView Folder FolderBurnable FolderSmart FollowLinkFreestanding '
    + 'FontPanel GoLeft GoRight Home IChatTheater IconView Info InvalidDataFreestanding LeftFacingTriangle ListView '
    + 'LockLocked LockUnlocked MenuMixedState MenuOnState MobileMe MultipleDocuments Network Path PreferencesGeneral '
    + 'QuickLook RefreshFreestanding Refresh Remove RevealFreestanding RightFacingTriangle Share Slideshow SmartBadge '
    + 'StatusAvailable StatusNone StatusPartiallyAvailable StatusUnavailable StopProgressFreestanding StopProgress '
    + 'TrashEmpty TrashFull User UserAccounts UserGroup UserGuest', (name) => name);
  // An icon argument: a named system icon travels as {"native": name}, anything else as an image.
  const menuIcon = (icon, nativeIcon) => (nativeIcon ? { native: nativeIcon } : transformImage(icon));

  // Options of a new menu object; nested item options carry their action as a channel in "handler".
  function menuOptions({ action, icon, nativeIcon, items, item, ...options }, nested) {
    if (nested && action) options.handler = new Channel(action);
    if (icon !== undefined || nativeIcon !== undefined) options.icon = menuIcon(icon, nativeIcon);
    if (items) options.items = items.map(menuEntry);
    if (item !== undefined) {
      options.item = item?.About?.icon ? { About: { ...item.About, icon: transformImage(item.About.icon) } } : item;
    }
    return options;
  }
  const menuEntry = (entry) => (entry instanceof MenuObject ? [entry.rid, entry.kind] : menuOptions(entry, true));
  const menuCall = (object, command, args) =>
    invoke(`plugin:menu|${command}`, { rid: object.rid, kind: object.kind, ...args });

  class MenuObject extends IdentifiedResource {
    get kind() {
      return this.constructor.kind;
    }
    static async new(options = {}) {
      const handler = options.action ? new Channel(options.action) : undefined;
      const [rid, id] = await invoke('plugin:menu|new', { kind: this.kind, options: menuOptions(options), handler });
      return new this(rid, id);
    }
  }
  class TextMenuObject extends MenuObject {
    text() {
      return menuCall(this, 'text');
    }
    setText(text) {
      return menuCall(this, 'set_text', { text });
    }
  }
  class EnablableMenuObject extends TextMenuObject {
    isEnabled() {
      return menuCall(this, 'is_enabled');
    }
    setEnabled(enabled) {
      return menuCall(this, 'set_enabled', { enabled });
    }
  }
  class MenuItem extends EnablableMenuObject {
    static kind = 'MenuItem';
    setAccelerator(accelerator) {
      return menuCall(this, 'set_accelerator', { accelerator });
    }
  }
  class CheckMenuItem extends MenuItem {
    static kind = 'Check';
    isChecked() {
      return invoke('plugin:menu|is_checked', { rid: this.rid });
    }
    setChecked(checked) {
      return invoke('plugin:menu|set_checked', { rid: this.rid, checked });
    }
  }
  class IconMenuItem extends MenuItem {
    static kind = 'Icon';
  }
  class PredefinedMenuItem extends TextMenuObject {
    static kind = 'Predefined';
  }
  class Submenu extends EnablableMenuObject {
    static kind = 'Submenu';
    setAsWindowsMenuForNSApp() {
      return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
    }
    setAsHelpMenuForNSApp() {
      return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
    }
  }
  class Menu extends MenuObject {
    static kind = 'Menu';
    static async default() {
      const [rid, id] = await invoke('plugin:menu|create_default');
      return new Menu(rid, id);
    }
    async setAsAppMenu() {
      const previous = await invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
      return previous && new Menu(previous[0], previous[1]);
    }
    async setAsWindowMenu(window) {
      const previous = await invoke('plugin:menu|set_as_window_menu', {
        rid: this.rid,
        window: window?.label ?? window ?? null,
      });
      return previous && new Menu(previous[0], previous[1]);
    }
  }

  // A [rid, id, kind] reference read back from a menu, as an object of its class.
  function itemFromKind(reference) {
    if (!reference) return null;
    const [rid, id, kind] = reference;
    const Class = { Submenu, Predefined: PredefinedMenuItem, Check: CheckMenuItem, Icon: IconMenuItem }[kind] ?? MenuItem;
    return new Class(rid, id);
  }

  const entries = (items) => (Array.isArray(items) ? items : [items]).map(menuEntry);
  const containerMethods = {
    append(items) {
      return menuCall(this, 'append', { items: entries(items) });
    },
    prepend(items) {
      return menuCall(this, 'prepend', { items: entries(items) });
    },
    insert(items, position) {
      return menuCall(this, 'insert', { items: entries(items), position });
    },
    remove(item) {
      return menuCall(this, 'remove', { item: [item.rid, item.kind] });
    },
    async removeAt(position) {
      return itemFromKind(await menuCall(this, 'remove_at', { position }));
    },
    async items() {
      return (await menuCall(this, 'items')).map(itemFromKind);
    },
    async get(id) {
      return itemFromKind(await menuCall(this, 'get', { id }));
    },
    popup(at, window) {
      return menuCall(this, 'popup', { window: window?.label ?? window ?? null, at: at ? asPosition(at) : null });
    },
  };
  const iconMethods = {
    setIcon(icon) {
      return menuCall(this, 'set_icon', { icon: menuIcon(icon) });
    },
    setNativeIcon(icon) {
      return menuCall(this, 'set_icon', { icon: menuIcon(null, icon) });
    },
  };
  for (const [Class, methods] of [[Menu, containerMethods], [Submenu, containerMethods], [Submenu, iconMethods],
    [IconMenuItem, iconMethods]]) {
    for (const [name, method] of Object.entries(methods)) defineMethod(Class.prototype, name, method);
  }
  const menu = { CheckMenuItem, IconMenuItem, Menu, MenuItem, NativeIcon, PredefinedMenuItem, Submenu, itemFromKind };

  // ---- tray ----
  class TrayIcon extends IdentifiedResource {
    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid == null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) {
      return invoke('plugin:tray|remove_by_id', { id });
    }
    static async new({ action, menu, icon, ...options } = {}) {
      if (menu) options.menu = [menu.rid, menu.kind];
      if (icon !== undefined) options.icon = transformImage(icon);
      const handler = new Channel((event) => action?.({
        ...event,
        position: new PhysicalPosition(event.position),
        rect: { position: new PhysicalPosition(event.rect.position), size: new PhysicalSize(event.rect.size) },
      }));
      const [rid, id] = await invoke('plugin:tray|new', { options, handler });
      return new TrayIcon(rid, id);
    }
    setIcon(icon) {
      return invoke('plugin:tray|set_icon', { rid: this.rid, icon: transformImage(icon) });
    }
    setMenu(menu) {
      return invoke('plugin:tray|set_menu', { rid: this.rid, menu: menu ? [menu.rid, menu.kind] : null });
    }
    setIconWithAsTemplate(icon, asTemplate) {
      return invoke('plugin:tray|set_icon_with_as_template', { rid: this.rid, icon: transformImage(icon), asTemplate });
    }
  }
  for (const [method, argument] of [['setTooltip', 'tooltip'], ['setTitle', 'title'], ['setVisible', 'visible'],
    ['setTempDirPath', 'path'], ['setIconAsTemplate', 'asTemplate'], ['setShowMenuOnLeftClick', 'onLeft']]) {
    defineMethod(TrayIcon.prototype, method, function (value) {
      return invoke(`plugin:tray|${snake(method)}`, { rid: this.rid, [argument]: value });
    });
  }
  const tray = { TrayIcon };

  // ---- path ----
  const directories = ('Audio Cache Config Data LocalData Document Download Picture Public Video Resource Temp '
    + 'AppConfig AppData AppLocalData AppCache AppLog Desktop Executable Font Home Runtime Template').split(' ');
  const BaseDirectory = Object.freeze(Object.fromEntries(directories.map((name, index) => [name, index + 1])));
  const resolveDirectory = (directory, path) => invoke('plugin:path|resolve_directory', { directory, path });
  const path = {
    BaseDirectory,
    ...Object.fromEntries(directories.map((name) => [`${lowerFirst(name)}Dir`, () => resolveDirectory(BaseDirectory[name])])),
    resolveResource: (resourcePath) => resolveDirectory(BaseDirectory.Resource, resourcePath),
    sep: () => bridge.plugins.path.sep,
    delimiter: () => bridge.plugins.path.delimiter,
    basename: (path, ext) => invoke('plugin:path|basename', { path, ext }),
    dirname: (path) => invoke('plugin:path|dirname', { path }),
    extname: (path) => invoke('plugin:path|extname', { path }),
    isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    normalize: (path) => invoke('plugin:path|normalize', { path }),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
  };

  // ---- app ----
  const app = {
    BundleType: stringEnum('Nsis Msi Deb Rpm AppImage App', (name) => name.toLowerCase()),
    async defaultWindowIcon() {
      const rid = await invoke('plugin:app|default_window_icon');
      return rid == null ? null : new Image(rid);
    },
    fetchDataStoreIdentifiers: () => invoke('plugin:app|fetch_data_store_identifiers'),
    getBundleType: () => invoke('plugin:app|bundle_type'),
    getIdentifier: () => invoke('plugin:app|identifier'),
    getName: () => invoke('plugin:app|name'),
    ['@APP_VERSION_GETTER@']: () => invoke('plugin:app|@APP_VERSION_COMMAND@'),
    getVersion: () => invoke('plugin:app|version'),
    hide: () => invoke('plugin:app|app_hide'),
    onBackButtonPress: (handler) => addPluginListener('app', 'back-button', handler),
    removeDataStore: (uuid) => invoke('plugin:app|remove_data_store', { uuid }),
    setDockVisibility: (visible) => invoke('plugin:app|set_dock_visibility', { visible }),
    setTheme: (theme) => invoke('plugin:app|set_app_theme', { theme }),
    show: () => invoke('plugin:app|app_show'),
    supportsMultipleWindows: () => invoke('plugin:app|supports_multiple_windows'),
  };

  // ---- windows and web views ----
  const currentWindowLabel = () => mocked.label ?? bridge.metadata.currentWindow.label;
  const currentWebviewLabel = () => mocked.label ?? bridge.metadata.currentWebview.label;

  // Adds methods that call one command each with the object's label. An entry is "method" or "method=command";
  // the command defaults to the method name in snake case.
  function addCommands(Class, set, names, toArgs = () => ({}), fromResult = (result) => result) {
    for (const entry of names.split(' ')) {
      const [method, command = snake(method)] = entry.split('=');
      defineMethod(Class.prototype, method, async function (...args) {
        return fromResult(await invoke(`plugin:${set}|${command}`, { label: this.label, ...toArgs(...args) }));
      });
    }
  }

  // Asks the native side for a new window or web view; the outcome is told to the object's own listeners.
  function create(object, command, args) {
    const target = object.eventTarget();
    invoke(command, args).then(
      () => emitTo(target, '@EVENT_PREFIX@created'),
      (error) => emitTo(target, '@EVENT_PREFIX@error', error),
    );
  }

  const dragPayload = (type, payload) => ({
    type,
    ...payload,
    ...(payload?.position && { position: new PhysicalPosition(payload.position) }),
  });
  const eventMethods = {
    eventTarget() {
      return { kind: this.constructor.targetKind, label: this.label };
    },
    listen(event, handler) {
      return listen(event, handler, { target: this.eventTarget() });
    },
    once(event, handler) {
      return once(event, handler, { target: this.eventTarget() });
    },
    emit,
    emitTo,
    async onDragDropEvent(handler) {
      const unlisteners = await Promise.all([['enter', TrelmarkEvent.DRAG_ENTER], ['over', TrelmarkEvent.DRAG_OVER],
        ['drop', TrelmarkEvent.DRAG_DROP], ['leave', TrelmarkEvent.DRAG_LEAVE]].map(([type, name]) =>
        this.listen(name, (event) => handler({ ...event, payload: dragPayload(type, event.payload) }))));
      return () => Promise.all(unlisteners.map((stop) => stop()));
    },
  };

  const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });

  class CloseRequestedEvent {
    #prevented = false;
    constructor({ event, id }) {
      this.event = event;
      this.id = id;
    }
    preventDefault() {
      this.#prevented = true;
    }
    isPreventDefault() {
      return this.#prevented;
    }
  }

  class Window {
    static targetKind = 'Window';
    constructor(label, options = {}) {
      this.label = label;
      if (!options.skip) {
        create(this, 'plugin:window|create', { options: { ...options, parent: options.parent?.label ?? options.parent, label } });
      }
    }
    static getCurrent() {
      return new this(currentWindowLabel(), { skip: true });
    }
    static async getAll() {
      return (await invoke('plugin:window|get_all_windows')).map((label) => new this(label, { skip: true }));
    }
    static async getByLabel(label) {
      return (await this.getAll()).find((window) => window.label === label) ?? null;
    }
    static async getFocusedWindow() {
      for (const window of await this.getAll()) if (await window.isFocused()) return window;
      return null;
    }
    onResized(handler) {
      return this.listen(TrelmarkEvent.WINDOW_RESIZED, (event) => handler({ ...event, payload: new PhysicalSize(event.payload) }));
    }
    onMoved(handler) {
      return this.listen(TrelmarkEvent.WINDOW_MOVED, (event) => handler({ ...event, payload: new PhysicalPosition(event.payload) }));
    }
    // Unless the handler prevents it, the window is destroyed after the handler ran. The request is the
    // listener's result: the native side keeps a held close only for a request whose default was prevented.
    onCloseRequested(handler) {
      return this.listen(TrelmarkEvent.WINDOW_CLOSE_REQUESTED, async (event) => {
        const request = new CloseRequestedEvent(event);
        await handler(request);
        if (!request.isPreventDefault()) await this.destroy();
        return request;
      });
    }
    async onFocusChanged(handler) {
      const stops = await Promise.all([
        this.listen(TrelmarkEvent.WINDOW_FOCUS, (event) => handler({ ...event, payload: true })),
        this.listen(TrelmarkEvent.WINDOW_BLUR, (event) => handler({ ...event, payload: false })),
      ]);
      return () => Promise.all(stops.map((stop) => stop()));
    }
    onScaleChanged(handler) {
      return this.listen(TrelmarkEvent.WINDOW_SCALE_FACTOR_CHANGED, (event) =>
        handler({ ...event, payload: { ...event.payload, size: new PhysicalSize(event.payload.size) } }));
    }
    onThemeChanged(handler) {
      return this.listen(TrelmarkEvent.WINDOW_THEME_CHANGED, handler);
    }
  }
  for (const [name, method] of Object.entries(eventMethods)) defineMethod(Window.prototype, name, method);
  addCommands(Window, 'window', 'scaleFactor isFullscreen isMinimized isMaximized isFocused isDecorated isResizable '
    + 'isMaximizable isMinimizable isClosable isVisible isEnabled isAlwaysOnTop title theme activityName '
    + 'sceneIdentifier center maximize unmaximize toggleMaximize minimize unminimize show hide close destroy setFocus '
    + 'startDragging');
  addCommands(Window, 'window', 'innerPosition outerPosition', undefined, (position) => new PhysicalPosition(position));
  addCommands(Window, 'window', 'innerSize outerSize', undefined, (size) => new PhysicalSize(size));
  addCommands(Window, 'window', 'setResizable setEnabled setMaximizable setMinimizable setClosable setTitle '
    + 'setDecorations setShadow setEffects setAlwaysOnTop setAlwaysOnBottom setContentProtected setSizeConstraints '
    + 'setFullscreen setSimpleFullscreen setFocusable setSkipTaskbar setCursorGrab setCursorVisible setCursorIcon '
    + 'setIgnoreCursorEvents startResizeDragging setBadgeCount setBadgeLabel setProgressBar '
    + 'setVisibleOnAllWorkspaces setTitleBarStyle setTheme', (value) => ({ value }));
  addCommands(Window, 'window', 'setSize setMinSize setMaxSize', (size) => ({ value: size ? asSize(size) : null }));
  addCommands(Window, 'window', 'setPosition setCursorPosition', (position) => ({ value: asPosition(position) }));
  addCommands(Window, 'window', 'setIcon setOverlayIcon', (icon) => ({ value: transformImage(icon) }));
  addCommands(Window, 'window', 'setBackgroundColor', (color) => ({ color }));
  addCommands(Window, 'window', 'requestUserAttention', (type) => ({
    value: type ? { type: type === UserAttentionType.Critical ? 'Critical' : 'Informational' } : null,
  }));

  const monitor = (value) => value && {
    ...value,
    size: new PhysicalSize(value.size),
    position: new PhysicalPosition(value.position),
    workArea: { position: new PhysicalPosition(value.workArea.position), size: new PhysicalSize(value.workArea.size) },
  };
  const windowApi = {
    CloseRequestedEvent,
    Effect: stringEnum('AppearanceBased Light Dark MediumLight UltraDark Titlebar Selection Menu Popover Sidebar '
      + 'HeaderView Sheet WindowBackground HudWindow FullScreenUI Tooltip ContentBackground UnderWindowBackground '
      + 'UnderPageBackground Mica Blur Acrylic Tabbed TabbedDark TabbedLight'),
    EffectState: stringEnum('FollowsWindowActiveState Active Inactive'),
    LogicalPosition,
    LogicalSize,
    PhysicalPosition,
    PhysicalSize,
    ProgressBarStatus: stringEnum('None Normal Indeterminate Paused Error'),
    UserAttentionType,
    Window,
    availableMonitors: async () => (await invoke('plugin:window|available_monitors')).map(monitor),
    currentMonitor: async () => monitor(await invoke('plugin:window|current_monitor')),
    cursorPosition: async () => new PhysicalPosition(await invoke('plugin:window|cursor_position')),
    getAllWindows: () => Window.getAll(),
    getCurrentWindow: () => Window.getCurrent(),
    monitorFromPoint: async (x, y) => monitor(await invoke('plugin:window|monitor_from_point', { x, y })),
    primaryMonitor: async () => monitor(await invoke('plugin:window|primary_monitor')),
  };

  class Webview {
    static targetKind = 'Webview';
    constructor(window, label, options = {}) {
      this.window = window;
      this.label = label;
      if (!options.skip) {
        create(this, 'plugin:webview|create_webview', { windowLabel: window.label, options: { ...options, label } });
      }
    }
    static getCurrent() {
      return new Webview(Window.getCurrent(), currentWebviewLabel(), { skip: true });
    }
    static async getAll() {
      return (await invoke('plugin:webview|get_all_webviews')).map(({ label, windowLabel }) =>
        new Webview(new Window(windowLabel, { skip: true }), label, { skip: true }));
    }
    static async getByLabel(label) {
      return (await Webview.getAll()).find((webview) => webview.label === label) ?? null;
    }
  }
  for (const [name, method] of Object.entries(eventMethods)) defineMethod(Webview.prototype, name, method);
  addCommands(Webview, 'webview', 'position=webview_position', undefined, (position) => new PhysicalPosition(position));
  addCommands(Webview, 'webview', 'size=webview_size', undefined, (size) => new PhysicalSize(size));
  addCommands(Webview, 'webview', 'close=webview_close hide=webview_hide show=webview_show '
    + 'setFocus=set_webview_focus clearAllBrowsingData');
  addCommands(Webview, 'webview', 'setAutoResize=set_webview_auto_resize setZoom=set_webview_zoom', (value) => ({ value }));
  addCommands(Webview, 'webview', 'setSize=set_webview_size', (size) => ({ value: asSize(size) }));
  addCommands(Webview, 'webview', 'setPosition=set_webview_position', (position) => ({ value: asPosition(position) }));
  addCommands(Webview, 'webview', 'setBackgroundColor=set_webview_background_color', (color) => ({ color }));
  addCommands(Webview, 'webview', 'reparent', (window) => ({ window: window?.label ?? window }));
  const webview = {
    Webview,
    getAllWebviews: () => Webview.getAll(),
    getCurrentWebview: () => Webview.getCurrent(),
  };

  // A window and the web view that fills it, under one label; where both have a method, the window's is kept.
  class WebviewWindow extends Window {
    static targetKind = 'WebviewWindow';
    constructor(label, options = {}) {
      super(label, { skip: true });
      this.window = this;
      if (!options.skip) {
        create(this, 'plugin:webview|create_webview_window', {
          options: { ...options, parent: options.parent?.label ?? options.parent, label },
        });
      }
    }
    static getCurrent() {
      return new WebviewWindow(currentWebviewLabel(), { skip: true });
    }
  }
  for (const name of Object.getOwnPropertyNames(Webview.prototype)) {
    if (!(name in WebviewWindow.prototype)) defineMethod(WebviewWindow.prototype, name, Webview.prototype[name]);
  }
  const webviewWindow = {
    WebviewWindow,
    getAllWebviewWindows: () => WebviewWindow.getAll(),
    getCurrentWebviewWindow: () => WebviewWindow.getCurrent(),
  };

  return { app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow, window: windowApi };
})();
window['@GLOBAL_API_OBJECT@'] = window['@GLOBAL_API_BUNDLE_VAR@'];
