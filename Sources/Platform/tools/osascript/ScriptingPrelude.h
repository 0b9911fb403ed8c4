#pragma once

namespace ostrel {

// The object model scripts see, in JavaScript over the native `__browser` (BrowserScripting):
//
//   const app = Application("Chromium");   // throws for an application that is not a browser
//   app.running()                          // true or false
//   app.windows()                          // the windows, front to back
//   app.windows.length, app.windows[0]     // counted and indexed without a call
//   w.id(), w.activeTabIndex()             // window id; position (from 1) of its active tab
//   w.tabs(), w.tabs.push(app.Tab({url}))  // the window's tabs; a new tab at the end
//   w.activeTab.url = "https://..."        // the active tab goes to an address
//   t.id(), t.url(), t.title(), t.close()  // one tab, read afresh on every call
//   t.index()                              // its place in the tab strip (from 1), or null
//   app.Window().make()                    // a new window with one blank tab, made the front one
//
// Element lists are read afresh on each use, as references to the browser's objects are.
inline constexpr const char* scriptingPrelude = R"js(
var Application = (function (global) {
  const browser = global.__browser;
  delete global.__browser;

  function elements(fetch, make, extra) {
    const list = function () { return fetch().map(make); };
    if (extra) Object.assign(list, extra);
    return new Proxy(list, {
      get(target, key, receiver) {
        if (key === 'length') return fetch().length;
        if (typeof key === 'string' && /^[0-9]+$/.test(key)) {
          const items = fetch();
          const index = Number(key);
          return index < items.length ? make(items[index]) : undefined;
        }
        return Reflect.get(target, key, receiver);
      }
    });
  }

  function tab(app, id, place) {
    return {
      id: () => id,
      index: () => (place === undefined ? null : place),
      url: () => browser.tab(app, id).url,
      title: () => browser.tab(app, id).title,
      close: () => { browser.closeTab(app, id); }
    };
  }

  function window(app, windowId) {
    const w = {
      id: () => windowId,
      activeTabIndex: () => browser.activeTabIndex(app, windowId),
      tabs: elements(() => browser.tabs(app, windowId), t => tab(app, t.id, t.place), {
        push(made) {
          if (!made || made.kind !== 'tab') throw new Error("Can't make a tab from this value.");
          browser.makeTab(app, windowId, made.url === undefined ? 'about:blank' : made.url);
          return browser.tabs(app, windowId).length;
        }
      })
    };
    Object.defineProperty(w, 'activeTab', {
      get() {
        const index = browser.activeTabIndex(app, windowId);
        const list = browser.tabs(app, windowId);
        if (index < 1 || index > list.length) throw new Error('The window has no active tab.');
        const id = list[index - 1].id;
        const active = tab(app, id);
        Object.defineProperty(active, 'url', {
          get() { return () => browser.tab(app, id).url; },
          set(address) { browser.setURL(app, id, String(address)); }
        });
        return active;
      }
    });
    return w;
  }

  return function (name) {
    const app = String(name);
    if (!browser.known(app)) throw new Error("Application can't be found.");
    return {
      running: () => browser.running(app),
      windows: elements(() => browser.windows(app), id => window(app, id)),
      Window: () => ({ make() { browser.makeWindow(app); } }),
      Tab: (properties) => ({
        kind: 'tab',
        url: properties && properties.url !== undefined ? String(properties.url) : undefined
      })
    };
  };
})(this);
)js";

}  // namespace ostrel
