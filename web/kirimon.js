// The page's side of the browser front end (frontends/browser): the canvas
// that shows the monitor, the keyboard and the touch keys, the files and the
// program's options, the console text, the first view's samples, and
// window.kirimon for tests and for pages that embed it.
"use strict";

(() => {
  // The keys as the front end numbers them (its page_keys, in this order).
  const KEYS = ["Up", "Down", "Left", "Right", "Tab", "Space", "Return", "Esc", "CtrlC",
                "RollUp", "RollDown", "Ins", "Del", "Home", "Comma", "Character"];
  const KEY = Object.fromEntries(KEYS.map((name, i) => [name, i]));
  // Input events, as the front end reads them.
  const PRESS = 1, KEY_DOWN = 2, KEY_UP = 3, SHIFT_DOWN = 4, SHIFT_UP = 5, BLUR = 6, STOP = 7;

  const CURSOR_KEYS = {ArrowUp: KEY.Up, ArrowDown: KEY.Down, ArrowLeft: KEY.Left, ArrowRight: KEY.Right};
  // The PC's keys for the PC-98's, as in the window: ROLL UP moves the text
  // up, showing what follows, which is the PC's Page Down.
  const NAMED_KEYS = {Tab: KEY.Tab, " ": KEY.Space, Enter: KEY.Return, Escape: KEY.Esc,
                      PageDown: KEY.RollUp, PageUp: KEY.RollDown, Insert: KEY.Ins,
                      Delete: KEY.Del, Home: KEY.Home};

  // The 98-side text screen: 80 x 25 cells of 8 x 16 pixels.
  const CELL_WIDTH = 8, CELL_HEIGHT = 16;
  const FONT_FAMILY = "VL Gothic";

  const el = id => document.getElementById(id);
  const screen = el("screen"), monitorBox = el("monitor"), consoleBox = el("console");
  const statusLine = el("status"), argsField = el("args"), filesField = el("files");
  const againButton = el("again"), shotButton = el("screenshot"), progressBar = el("progress");
  const modeMenu = el("mode"), monitorMenu = el("monitor-type"), notesList = el("notes");
  const stage = el("stage"), mainBox = document.querySelector("main"), consolePane = el("console-pane");
  const screenContext = screen.getContext("2d", {alpha: false});

  // The monitor's own picture, one canvas pixel per screen pixel: what
  // frame() and the screenshots give.
  const picture = document.createElement("canvas");
  picture.width = 640;
  picture.height = 400;
  const pictureContext = picture.getContext("2d", {alpha: false, willReadFrequently: true});

  const state = {
    module: null,
    status: "loading",
    exitCode: null,
    console: "",
    stderr: "",
    shows: "none", // "accelerator", "98" or "none"
    cells: null,   // the text screen's code points while the 98 side is shown
    input: [],
    wake: null,     // resolves the program's wait when input comes
    running: false,
    queued: null,   // a run asked for while another still ends
    lastRun: null,
    runStarted: 0,
    runTime: null,  // milliseconds from the start of the last run to its end
    readyTime: null, // milliseconds from the start of loading to ready
    firstFrameTime: null, // milliseconds from the start of loading to the first picture shown
    compiled: null, // the module, compiled once
    memory: null,   // its memory, kept from run to run
    memoryDirty: false,
    warming: null,  // resolves once an unseen drawing under way is done
    warmed: false,  // the unseen drawings have been made (or are no longer wanted)
    waits: 0,       // key waits of the run so far
    pictures: 0,    // accelerator pictures the run has shown so far
    decoder: null,  // the console text from UTF-8, as it comes
    pendingText: false,
    notes: [],      // what the run has said of its files (skipped, re-encoded)
    reencoder: null, // the re-encoding module, once fetched
    files: null,    // the files of the run and what became of them (see run)
  };

  // --- waking the program through a message rather than from a timer, so
  // that a chain of short waits is not held to the 4 ms floor of nested
  // timers and each resumption starts afresh.
  const channel = new MessageChannel();
  const woken = [];
  channel.port1.onmessage = () => {
    const resolve = woken.shift();
    if (resolve)
      resolve();
  };
  const resumeSoon = resolve => {
    woken.push(resolve);
    channel.port2.postMessage(0);
  };
  const sleep = ms => new Promise(resolve => {
    if (ms <= 0)
      resumeSoon(resolve);
    else
      setTimeout(() => resumeSoon(resolve), ms);
  });

  function setStatus(status) {
    state.status = status;
    const text = {loading: "Loading the viewer…", ready: "Ready",
                  running: "Drawing…", waiting: "Waiting for a key", ended: `Ended (exit code ${state.exitCode})`}[status];
    statusLine.textContent = (text || status) + statusNotes(status);
  }

  // Which of a run's files is shown (1 for the first, 0 before it) of how
  // many, for the status line ("picture 2 of 5"); noteProgress gives it
  // from the program's run, and a page that embeds the viewer may too.
  function setProgress(index, count) {
    if (!state.files)
      return;
    state.files.at = index;
    state.files.total = count;
    setStatus(state.status);
  }

  // What a run has to say of its files, one line each (a file skipped, a
  // file shown from a re-encoding), in a list beside the console; a page
  // that embeds the viewer may give its own.
  function showNotes(lines) {
    state.notes = [...lines];
    notesList.replaceChildren(...state.notes.map(line => {
      const item = document.createElement("li");
      item.textContent = line;
      return item;
    }));
    notesList.hidden = state.notes.length === 0;
    layout();
  }

  // --- loading, with a progress bar while bytes come (the module, a
  // sample, the text screen's face)
  const loads = new Map(); // what is being fetched: {received, total}
  function showLoads() {
    let received = 0, total = 0, unknown = false;
    for (const load of loads.values()) {
      received += load.received;
      total += load.total;
      unknown ||= !load.total;
    }
    document.body.classList.toggle("loading", loads.size > 0);
    if (unknown || !total)
      progressBar.removeAttribute("value");
    else
      progressBar.value = Math.min(1, received / total);
  }
  // The response to `url` as bytes, counted into the progress bar as they come.
  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok)
      throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await counted(url, response).arrayBuffer());
  }
  // A response whose body is counted into the progress bar as it is read.
  function counted(key, response) {
    if (!response.body)
      return response;
    const load = {received: 0, total: Number(response.headers.get("Content-Length")) || 0};
    loads.set(key, load);
    showLoads();
    const reader = response.body.getReader();
    const body = new ReadableStream({
      async pull(controller) {
        const {done, value} = await reader.read();
        if (done) {
          loads.delete(key);
          showLoads();
          controller.close();
          return;
        }
        load.received += value.byteLength;
        showLoads();
        controller.enqueue(value);
      },
      cancel(reason) {
        loads.delete(key);
        showLoads();
        return reader.cancel(reason);
      },
    });
    return new Response(body, {headers: response.headers, status: response.status});
  }

  // --- the text screen's face, fetched only once it is needed: the subset
  // that the viewer's own messages need (web/tools/font_ranges.py) once the
  // first picture is shown or TAB is pressed, and the whole face only for
  // text that the subset lacks (the browser fetches a face only for the
  // characters of its unicode-range that it draws).
  let fontsAdded = null;
  function addFonts() {
    if (!fontsAdded) {
      fontsAdded = fetch("fonts/ranges.json").then(r => r.json()).then(ranges => {
        const faces = [
          new FontFace(FONT_FAMILY, 'url("fonts/VL-Gothic-subset.woff2") format("woff2")', {unicodeRange: ranges.subset}),
          new FontFace(FONT_FAMILY, 'url("fonts/VL-Gothic-Regular.woff2") format("woff2")', {unicodeRange: ranges.rest}),
        ];
        for (const face of faces)
          document.fonts.add(face);
      }).catch(() => {});
    }
    return fontsAdded;
  }
  document.fonts.addEventListener?.("loading", () => {
    loads.set("font", {received: 0, total: 0});
    showLoads();
  });
  document.fonts.addEventListener?.("loadingdone", () => {
    loads.delete("font");
    showLoads();
  });
  document.fonts.addEventListener?.("loadingerror", () => {
    loads.delete("font");
    showLoads();
  });
  // Fetches the faces that the text screen's characters need, then draws it
  // again with them.
  function fontsFor(cells) {
    addFonts().then(() => {
      const text = String.fromCodePoint(...new Set(cells.filter(cp => cp > 0x20)));
      return document.fonts.load(`16px "${FONT_FAMILY}"`, text || "M");
    }).then(() => {
      fontSizes.clear();
      if (state.shows === "98" && state.cells) {
        drawText(pictureContext, 1);
        present();
      }
    }, () => {});
  }

  // --- layout and drawing

  // How the monitor fits a box of `width` x `height` CSS pixels: at the
  // largest whole number of device pixels per screen pixel (square, sharp
  // pixels on any display) where one CSS pixel a pixel fits, else smaller
  // and smoothed, since nearest-neighbour scaling below that drops rows and
  // columns unevenly and shows stripes.
  function fit(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const css = Math.min(width / picture.width, height / picture.height);
    if (css >= 1) {
      const device = Math.max(1, Math.floor(css * ratio + 1e-6));
      return {css: device / ratio, device, smooth: false};
    }
    return {css: Math.max(css, 0.05), device: 0, smooth: true};
  }

  // Where the console goes: beside the monitor where that costs it no
  // scale, else below, folded away where even that would (unless the
  // visitor opened it). A narrow screen puts it below the monitor, which
  // takes the width of the screen.
  let consoleOpenedByHand = null; // the visitor's own choice, once made
  let laying = false;
  function layout() {
    if (laying)
      return;
    laying = true;
    try {
      const body = document.body;
      const width = mainBox.clientWidth;
      const narrow = width < 700;
      body.classList.toggle("narrow", narrow);
      const keybar = el("keybar").offsetHeight;
      if (narrow) {
        body.classList.remove("beside");
        const room = Math.min(window.innerHeight * 0.62, window.innerHeight - keybar - 60);
        const f = fit(width, room);
        monitorBox.style.height = `${Math.ceil(picture.height * f.css)}px`;
        if (consoleOpenedByHand === null)
          consolePane.open = true;
        return;
      }
      monitorBox.style.height = "";
      const height = Math.max(0, mainBox.clientHeight - keybar);
      const side = Math.min(width * 0.4, 30 * parseFloat(getComputedStyle(body).fontSize));
      const summary = consolePane.querySelector("summary").offsetHeight + (notesList.hidden ? 0 : notesList.offsetHeight);
      // The open console below the monitor: style.css gives it 9rem (of
      // 14 px) and its padding.
      const below = summary + 9 * 14 + 20;
      const best = fit(width, height - summary).css;
      if (fit(width - side, height).css >= best) {
        body.classList.add("beside");
        if (consoleOpenedByHand === null)
          consolePane.open = true;
      } else {
        body.classList.remove("beside");
        if (consoleOpenedByHand === null)
          consolePane.open = fit(width, height - below).css >= best;
      }
    } finally {
      laying = false;
    }
  }

  function present() {
    const ratio = window.devicePixelRatio || 1;
    const width = picture.width, height = picture.height;
    const f = fit(monitorBox.clientWidth, monitorBox.clientHeight);
    let backingWidth, backingHeight;
    if (f.smooth) {
      backingWidth = Math.max(1, Math.round(width * f.css * ratio));
      backingHeight = Math.max(1, Math.round(height * f.css * ratio));
    } else {
      backingWidth = width * f.device;
      backingHeight = height * f.device;
    }
    if (screen.width !== backingWidth || screen.height !== backingHeight) {
      screen.width = backingWidth;
      screen.height = backingHeight;
    }
    screen.style.width = `${backingWidth / ratio}px`;
    screen.style.height = `${backingHeight / ratio}px`;
    screen.classList.toggle("smooth", f.smooth);
    screenContext.imageSmoothingEnabled = f.smooth;
    screenContext.imageSmoothingQuality = "high";
    if (state.shows === "98" && state.cells && !f.smooth) {
      drawText(screenContext, f.device);
    } else {
      screenContext.drawImage(picture, 0, 0, screen.width, screen.height);
    }
  }

  // `rgba`: the picture's pixels, four bytes each, in the module's memory.
  function showPicture(rgba, width, height) {
    const resized = picture.width !== Math.max(width, 1) || picture.height !== Math.max(height, 1);
    if (width <= 0 || height <= 0) {
      // No valid mode: the monitor is black.
      pictureContext.fillStyle = "#000";
      pictureContext.fillRect(0, 0, picture.width, picture.height);
    } else {
      if (picture.width !== width || picture.height !== height) {
        picture.width = width;
        picture.height = height;
      }
      const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4);
      pictureContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    }
    state.shows = "accelerator";
    state.cells = null;
    ++state.pictures;
    if (resized && width > 0)
      layout();
    present();
    if (state.firstFrameTime === null) {
      state.firstFrameTime = performance.now();
      // What the first picture did not need comes after it.
      setTimeout(addFonts, 0);
      setTimeout(() => loadLauncher().catch(() => {}), 0);
    }
  }

  // The font size the window front end would pick: the largest whose lines
  // fit the cell's height (and a pixel per scale step more) and whose
  // half-width letters fit its width.
  const fontSizes = new Map();
  function fontFor(context, scale) {
    if (!fontSizes.has(scale)) {
      const cellWidth = CELL_WIDTH * scale, cellHeight = CELL_HEIGHT * scale;
      let chosen = {size: cellHeight / 2, ascent: cellHeight * 0.4, height: cellHeight / 2};
      for (let size = cellHeight; size >= cellHeight / 2 && size > 0; --size) {
        context.font = `${size}px "${FONT_FAMILY}"`;
        const m = context.measureText("M");
        const ascent = m.fontBoundingBoxAscent, height = ascent + m.fontBoundingBoxDescent;
        if (Math.ceil(height) <= cellHeight + scale && m.width <= cellWidth) {
          chosen = {size, ascent, height: Math.ceil(height)};
          break;
        }
      }
      if (!document.fonts.check(`16px "${FONT_FAMILY}"`))
        return chosen; // measured on a stand-in: measure again once the face is in
      fontSizes.set(scale, chosen);
    }
    return fontSizes.get(scale);
  }

  const fullWidth = cp => !(cp < 0x80 || (cp >= 0xff61 && cp <= 0xff9f) || cp === 0xfffd);

  // The 98-side screen: white text on black, each character in its cells
  // (two for a full-width one), as the window draws it.
  function drawText(context, scale) {
    const columns = 80, rows = 25;
    const cellWidth = CELL_WIDTH * scale, cellHeight = CELL_HEIGHT * scale;
    context.fillStyle = "#000";
    context.fillRect(0, 0, columns * cellWidth, rows * cellHeight);
    const font = fontFor(context, scale);
    context.font = `${font.size}px "${FONT_FAMILY}"`;
    context.fillStyle = "#fff";
    context.textBaseline = "alphabetic";
    const top = Math.floor((cellHeight - font.height) / 2);
    for (let row = 0; row < rows; ++row) {
      for (let column = 0; column < columns; ++column) {
        const cp = state.cells[row * columns + column];
        if (cp === 0 || cp === 0x20)
          continue;
        const x = column * cellWidth, y = row * cellHeight;
        const width = (fullWidth(cp) ? 2 : 1) * cellWidth;
        context.save();
        context.beginPath();
        context.rect(x, y, width, cellHeight);
        context.clip();
        context.fillText(String.fromCodePoint(cp), x, y + top + font.ascent);
        context.restore();
      }
    }
  }

  function showText(cells, columns, rows) {
    state.cells = Uint32Array.from(cells);
    state.shows = "98";
    if (picture.width !== columns * CELL_WIDTH || picture.height !== rows * CELL_HEIGHT) {
      picture.width = columns * CELL_WIDTH;
      picture.height = rows * CELL_HEIGHT;
    }
    drawText(pictureContext, 1);
    present();
    fontsFor(Array.from(state.cells));
  }

  // --- input

  function pushInput(event) {
    state.input.push(event);
    if (state.wake) {
      const wake = state.wake;
      state.wake = null;
      wake();
    }
  }
  const keyEvent = (kind, key, shift = false, character = 0) =>
    (kind << 24) | (shift ? 1 << 16 : 0) | (key << 8) | (character & 0xff);

  // Keys go to the viewer unless the visitor is using one of the page's
  // own controls (a field, a menu, a button) or a dialog is open.
  function forPage(event) {
    const t = event.target;
    if (document.querySelector("dialog[open]"))
      return true;
    return t && (["INPUT", "TEXTAREA", "SELECT", "BUTTON", "SUMMARY", "A"].includes(t.tagName) || t.isContentEditable);
  }

  document.addEventListener("keydown", event => {
    if (!state.running || forPage(event) || event.altKey || event.metaKey)
      return;
    const shift = event.shiftKey;
    if (event.key === "Shift") {
      pushInput(keyEvent(SHIFT_DOWN, 0));
      return;
    }
    let handled = true;
    if (event.key in CURSOR_KEYS) {
      pushInput(keyEvent(KEY_DOWN, CURSOR_KEYS[event.key], shift));
    } else if (event.ctrlKey) {
      if (event.key === "c" || event.key === "C")
        pushInput(keyEvent(PRESS, KEY.CtrlC));
      else
        handled = false;
    } else if (event.key in NAMED_KEYS) {
      pushInput(keyEvent(PRESS, NAMED_KEYS[event.key], shift));
    } else if (event.key.length === 1 && event.key > " " && event.key < "\x7f") {
      pushInput(keyEvent(PRESS, KEY.Character, shift, event.key.charCodeAt(0)));
    } else {
      handled = false;
    }
    if (handled)
      event.preventDefault();
  });
  document.addEventListener("keyup", event => {
    if (!state.running || forPage(event))
      return;
    if (event.key === "Shift")
      pushInput(keyEvent(SHIFT_UP, 0));
    else if (event.key in CURSOR_KEYS)
      pushInput(keyEvent(KEY_UP, CURSOR_KEYS[event.key]));
  });
  window.addEventListener("blur", () => {
    if (state.running)
      pushInput(keyEvent(BLUR, 0));
  });

  // --- touch: the key bar and drags on the monitor

  // A touch device shows the key bar (as does any device once touched).
  const touchDevice = () => (window.matchMedia?.("(pointer: coarse)").matches ?? false) || navigator.maxTouchPoints > 0;
  function showKeybar(on) {
    if (document.body.classList.contains("touch") !== on) {
      document.body.classList.toggle("touch", on);
      layout();
    }
  }
  showKeybar(touchDevice());
  window.addEventListener("touchstart", () => showKeybar(true), {passive: true, once: true});

  // SHIFT on the key bar stays down until pressed again, as a modifier
  // cannot be held beside another key with one finger.
  let shiftHeld = false;
  function setShift(on) {
    if (shiftHeld === on)
      return;
    shiftHeld = on;
    document.querySelector("#keybar [data-shift]").setAttribute("aria-pressed", String(on));
    if (state.running)
      pushInput(keyEvent(on ? SHIFT_DOWN : SHIFT_UP, 0));
  }

  // A key bar button sends what the keyboard's key sends: a held cursor key
  // its down while the finger is on it and its up when it leaves; the
  // others one press. (A click from the keyboard, with no pointer, presses
  // a cursor key briefly.)
  function keybarPress(button) {
    if (!state.running)
      return;
    if (button.dataset.press)
      pushInput(keyEvent(PRESS, KEY[button.dataset.press], shiftHeld));
    else if (button.dataset.char)
      pushInput(keyEvent(PRESS, KEY.Character, shiftHeld, button.dataset.char.charCodeAt(0)));
  }
  for (const button of document.querySelectorAll("#keybar button")) {
    if (button.dataset.hold) {
      const key = KEY[button.dataset.hold];
      let down = false;
      const release = () => {
        if (!down)
          return;
        down = false;
        button.classList.remove("held");
        if (state.running)
          pushInput(keyEvent(KEY_UP, key));
      };
      button.addEventListener("pointerdown", event => {
        event.preventDefault();
        if (!state.running || down)
          return;
        button.setPointerCapture?.(event.pointerId);
        down = true;
        button.classList.add("held");
        pushInput(keyEvent(KEY_DOWN, key, shiftHeld));
      });
      for (const type of ["pointerup", "pointercancel", "lostpointercapture"])
        button.addEventListener(type, release);
      button.addEventListener("click", event => {
        if (event.detail !== 0 || !state.running)
          return;
        pushInput(keyEvent(KEY_DOWN, key, shiftHeld));
        setTimeout(() => state.running && pushInput(keyEvent(KEY_UP, key)), 120);
      });
    } else if ("shift" in button.dataset) {
      button.addEventListener("click", () => setShift(!shiftHeld));
    } else {
      button.addEventListener("pointerdown", event => {
        event.preventDefault();
        keybarPress(button);
      });
      button.addEventListener("click", event => {
        if (event.detail === 0)
          keybarPress(button);
      });
    }
  }

  // A drag on the monitor holds the cursor key of its direction, along its
  // longer axis, from the start of the drag, and lets it go on release.
  const DRAG_START = 12; // CSS pixels before a drag means a direction
  let drag = null;      // {id, x, y, key}
  let lastPointer = "mouse";
  function dragKey(dx, dy) {
    if (Math.max(Math.abs(dx), Math.abs(dy)) < DRAG_START)
      return null;
    if (Math.abs(dx) > Math.abs(dy))
      return dx > 0 ? KEY.Right : KEY.Left;
    return dy > 0 ? KEY.Down : KEY.Up;
  }
  function endDrag() {
    if (drag && drag.key !== null && state.running)
      pushInput(keyEvent(KEY_UP, drag.key));
    drag = null;
  }
  monitorBox.addEventListener("pointerdown", event => {
    lastPointer = event.pointerType;
    if (!state.running || !event.isPrimary || event.button !== 0)
      return;
    endDrag();
    drag = {id: event.pointerId, x: event.clientX, y: event.clientY, key: null};
    monitorBox.setPointerCapture?.(event.pointerId);
  });
  monitorBox.addEventListener("pointermove", event => {
    if (!drag || event.pointerId !== drag.id || !state.running)
      return;
    const key = dragKey(event.clientX - drag.x, event.clientY - drag.y);
    if (key === null || key === drag.key)
      return;
    if (drag.key !== null)
      pushInput(keyEvent(KEY_UP, drag.key));
    drag.key = key;
    pushInput(keyEvent(KEY_DOWN, key, shiftHeld));
  });
  monitorBox.addEventListener("contextmenu", event => {
    if (state.running && lastPointer !== "mouse")
      event.preventDefault(); // a long press is a held drag, not a menu
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"])
    monitorBox.addEventListener(type, event => {
      if (drag && event.pointerId === drag.id)
        endDrag();
    });

  // --- fullscreen: the monitor and its key bar, from the button or a
  // double click on the monitor (not a double tap, which a touch screen's
  // drags and taps would meet by chance)
  const fullscreenButton = el("fullscreen");
  function toggleFullscreen() {
    if (document.fullscreenElement)
      document.exitFullscreen?.();
    else
      stage.requestFullscreen?.().catch(() => {});
  }
  if (!document.fullscreenEnabled)
    fullscreenButton.hidden = true;
  fullscreenButton.addEventListener("click", toggleFullscreen);
  monitorBox.addEventListener("dblclick", () => {
    if (lastPointer === "mouse")
      toggleFullscreen();
  });
  document.addEventListener("fullscreenchange", () => {
    fullscreenButton.textContent = document.fullscreenElement ? "Leave fullscreen" : "Fullscreen";
    layout();
    present();
    monitorBox.focus({preventScroll: true});
  });

  // --- the module's side (Module.kirimonPage)

  const page = {
    showPicture,
    showText,
    takeInput: () => (state.input.length ? state.input.shift() : -1),
    setWaiting: waiting => {
      if (waiting)
        ++state.waits;
      noteProgress();
      setStatus(waiting ? "waiting" : "running");
    },
    waitForInput: ms => new Promise(resolve => {
      if (state.input.length) {
        resumeSoon(resolve);
        return;
      }
      let timer = 0;
      const done = () => {
        clearTimeout(timer);
        state.wake = null;
        resumeSoon(resolve);
      };
      state.wake = done;
      timer = setTimeout(done, ms);
    }),
    reencode: (M, data, size, autoRotate) => reencode(M, data, size, autoRotate),
    yieldToPage: () => {
      noteProgress();
      return new Promise(resumeSoon);
    },
    ended: (code, resume) => endProgram(code, resume),
  };

  // The console text below or beside the monitor; a BEL there shows
  // nothing, as on the text screen.
  function showConsole() {
    consoleBox.textContent = state.console.replaceAll("\x07", "");
    consoleBox.scrollTop = consoleBox.scrollHeight;
  }

  function onStdout(byte) {
    // Text written before the end of a character waits for the rest.
    state.console += state.decoder.decode(new Uint8Array([byte]), {stream: true});
    if (!state.pendingText) {
      state.pendingText = true;
      requestAnimationFrame(() => {
        state.pendingText = false;
        showConsole();
      });
    }
  }

  // --- runs

  function splitOptions(text) {
    return text.split(/\s+/).filter(word => word.length > 0);
  }

  // The module's memory (web/CMakeLists.txt sets its sizes) is kept from
  // run to run and cleared in between: the host's pages stay with it, so
  // that a run does not pay for first touching each of them, as it would
  // with new memory. The pages are touched once after loading.
  const MEMORY_PAGES = 1024, MEMORY_LIMIT_PAGES = 32768; // 64 KB each
  function clearMemory() {
    if (state.memoryDirty) {
      new Uint8Array(state.memory.buffer).fill(0);
      state.memoryDirty = false;
    }
  }

  // Every run gets a fresh instance of the compiled module on cleared
  // memory, as every start of a DOS program gets fresh memory: nothing of
  // one run reaches the next.
  // `module`: "launcher" (kirimon's rules, loadLauncher) or "program" (the
  // program alone, for the page's own pictures before the other has come).
  function newInstance(hooks = page, stdout = onStdout, module = "launcher") {
    const stderrDecoder = new TextDecoder("utf-8");
    const compiled = module === "program" ? state.compiled : launcher.compiled;
    const factory = module === "program" ? createKirimonModule : window.createKirimonLauncher;
    clearMemory();
    return factory({
      wasmMemory: state.memory,
      kirimonPage: hooks,
      kirimonSleep: sleep,
      stdout,
      stderr: byte => {
        const text = stderrDecoder.decode(new Uint8Array([byte]), {stream: true});
        state.stderr += text;
        if (text === "\n" && hooks === page)
          showRunNotes();
      },
      print: () => {},
      printErr: text => console.warn(text),
      // The module failed (out of memory, a fault): the run ends with a line,
      // so that the page goes on taking files.
      onAbort: what => {
        if (hooks === page && state.running) {
          state.stderr += `kirimon: the viewer failed (${what})\n`;
          endRun(70);
        }
      },
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(compiled, imports).then(instance => receive(instance, compiled));
        return {};
      },
    });
  }

  // Starts the viewer on `files` ({name, data}) with the program's options
  // in `options` (a string such as "-m3 -d2"), as the kirimon launcher
  // takes them: several files are shown one after another, in the order of
  // their names, and a file that cannot be shown ends only itself (see
  // endProgram). `notes` are English lines the page has to say first (a
  // link that names no file). Resolves once the run has begun.
  async function run(files, options = "", notes = [], {own = false} = {}) {
    if (!state.compiled)
      throw new Error("the viewer is not loaded yet");
    if (!files.length && !notes.length)
      return;
    state.lastRun = {files, options};
    if (state.running) {
      // The run on screen ends first, as when the machine is switched off.
      state.queued = {files, options, notes, own};
      pushInput(keyEvent(STOP, 0));
      return;
    }
    state.running = true;
    state.warmed = true; // a visitor's run comes first; the optimiser has its loops now
    state.exitCode = null;
    state.waits = 0;
    state.pictures = 0;
    state.console = "";
    state.stderr = "";
    state.files = newFileRun(files, notes);
    // The page's own pictures with the program's own switches need none of
    // the launcher's rules (it would hand them on unchanged): they do not
    // wait for its module.
    state.files.module = own && !launcher.compiled && files.length === 1 && !notes.length &&
      splitOptions(options).every(word => (/^-[^-]/.test(word) && word !== "-h") || /^\/[^/]+$/.test(word))
      ? "program" : "launcher";
    state.decoder = new TextDecoder("utf-8");
    state.input = [];
    consoleBox.textContent = "";
    drag = null;
    if (shiftHeld)
      setShift(false);
    document.body.classList.add("viewing");
    shotButton.disabled = false;
    setStatus("running");
    state.runStarted = performance.now();
    showRunNotes();
    await state.warming;
    await reencoderFor(files, options);
    monitorBox.focus({preventScroll: true});
    await startFiles(state.files.sorted, options);
  }

  // One run of the program on a fresh instance over `files`; a run that
  // goes on past a file that could not be shown starts here again.
  // `from` > 0: the run goes on after a file that failed, with the files
  // from that index on (the program's run is told all of them, so that
  // they keep the names they had).
  async function startFiles(files, options, from = 0) {
    state.files.current = files;
    state.files.present = null;
    state.files.options = options;
    if (!files.length) {
      endRun(state.files.code);
      return;
    }
    try {
      if (state.files.module === "launcher")
        await loadLauncher();
      const M = await newInstance(page, onStdout, state.files.module);
      state.module = M;
      startProgram(M, files, splitOptions(options), from);
    } catch (error) {
      // Whatever goes wrong, the run ends with a line: the page goes on
      // taking files.
      state.stderr += `kirimon: the page could not start the viewer: ${error.message}\n`;
      state.module = null;
      endRun(70);
    }
  }

  // Puts the files in a folder of their own, where the program starts, and
  // starts it with the options and the files' names, as kirimon is given
  // them. A name that no file can have is not written (the file system
  // would refuse it) but passed all the same, for the launcher's rules to
  // say why it names no file. Arguments are passed with their lengths, so
  // that a zero byte in one reaches the machine, which refuses it.
  function startProgram(M, files, options, from = 0) {
    M.FS.mkdir("/files");
    const taken = new Set();
    const args = [...options];
    for (const file of files) {
      let path = file.name;
      if (storableName(file.name)) {
        // Two files of one name (from two folders) each keep their bytes:
        // the later one goes to a folder of its own, as a path the
        // launcher's rules take as such.
        for (let n = 2; taken.has(path); ++n)
          path = `${n}/${file.name}`;
        taken.add(path);
        if (path !== file.name && !M.FS.analyzePath(`/files/${path.split("/")[0]}`).exists)
          M.FS.mkdir(`/files/${path.split("/")[0]}`);
        M.FS.writeFile(`/files/${path}`, file.data);
      }
      file.path = path;
      args.push(path);
    }
    M.FS.chdir("/files");
    const encoded = args.map(a => utf8.encode(a));
    const size = encoded.reduce((n, a) => n + a.length, 0);
    const buffer = M._malloc(Math.max(size, 1));
    const lengths = M._malloc(Math.max(args.length, 1) * 4);
    let at = buffer;
    encoded.forEach((a, i) => {
      M.HEAPU8.set(a, at);
      at += a.length;
      M.HEAP32[(lengths >> 2) + i] = a.length;
    });
    M._kirimon_page_run(buffer, lengths, args.length, files.length, from);
  }

  // --- the lossless re-encoding, in a module of its own (web/reencoder.cpp):
  // fetched only for a run that may need it, so that the first picture of
  // any other run does without its 400 KB.

  // The frame marker of a JPEG file (0 where none is found in its first
  // megabyte), read as the launcher reads it, to tell whether it is one
  // that the launcher re-encodes.
  const FRAME_MARKERS = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);
  function frameMarker(bytes) {
    if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8)
      return -1; // no JPEG file
    const end = Math.min(bytes.length, 1 << 20);
    let at = 2;
    while (at + 1 < end) {
      if (bytes[at] !== 0xff) {
        ++at;
        continue;
      }
      const marker = bytes[at + 1];
      if (marker === 0xff) {
        ++at;
        continue;
      }
      if (FRAME_MARKERS.has(marker))
        return marker;
      if (marker === 0x01 || marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
        at += 2;
        continue;
      }
      if (marker === 0xd9 || at + 3 >= end)
        return 0;
      at += 2 + ((bytes[at + 2] << 8) | bytes[at + 3]);
    }
    return 0;
  }
  // Whether a run may want the re-encoder: a file that is progressive or
  // arithmetic-coded, one whose frame comes later than the page looks, or
  // --auto-rotate among the options.
  function mayReencode(files, options) {
    if (splitOptions(options).includes("--auto-rotate"))
      return true;
    return files.some(file => {
      const marker = frameMarker(file.data);
      return marker === 0xc2 || marker === 0xc9 || marker === 0xca || (marker === 0 && file.data.length > (1 << 20));
    });
  }
  let reencoderLoad = null;
  function loadReencoder() {
    if (!reencoderLoad) {
      reencoderLoad = (async () => {
        await new Promise((resolve, reject) => {
          const script = document.createElement("script");
          script.src = "kirimon-reencoder.js";
          script.onload = resolve;
          script.onerror = () => reject(new Error("kirimon-reencoder.js cannot be loaded"));
          document.head.append(script);
        });
        const compiled = await compile("kirimon-reencoder.wasm");
        return createKirimonReencoder({
          print: () => {},
          printErr: text => console.warn(text),
          instantiateWasm: (imports, receive) => {
            WebAssembly.instantiate(compiled, imports).then(instance => receive(instance, compiled));
            return {};
          },
        });
      })();
      reencoderLoad.then(module => { state.reencoder = module; }, () => { reencoderLoad = null; });
    }
    return reencoderLoad;
  }
  async function reencoderFor(files, options) {
    if (state.reencoder || !mayReencode(files, options))
      return;
    statusLine.textContent = "Loading the re-encoder…";
    try {
      await loadReencoder();
    } catch (error) {
      // The run goes on: the program meets such a file as it is.
      console.warn(error.message);
    }
    setStatus(state.status);
  }
  // The re-encoding of the `size` bytes at `data` in the viewer's module
  // M: its wire form (host/reencode_wire.h) after its length, in M's memory
  // from M's malloc; 0 without the re-encoder.
  function reencode(M, data, size, autoRotate) {
    const R = state.reencoder;
    if (!R)
      return 0;
    const input = R._malloc(Math.max(size, 1));
    if (!input)
      return 0;
    R.HEAPU8.set(M.HEAPU8.subarray(data, data + size), input);
    const result = R._kirimon_reencode(input, size, autoRotate);
    R._free(input);
    if (!result)
      return 0;
    const length = new DataView(R.HEAPU8.buffer, result, 4).getUint32(0, true);
    const copy = M._malloc(length + 4);
    if (copy)
      M.HEAPU8.set(R.HEAPU8.subarray(result, result + 4 + length), copy);
    R._free(result);
    return copy;
  }

  // --- the run's files: their order, what the run has done with them, and
  // the English lines that the launcher's rules give about them.

  const utf8 = new TextEncoder();
  // In the order of their names' bytes, as the launcher compares them.
  function byName(a, b) {
    const x = utf8.encode(a.name), y = utf8.encode(b.name);
    for (let i = 0; i < Math.min(x.length, y.length); ++i)
      if (x[i] !== y[i])
        return x[i] - y[i];
    return x.length - y.length;
  }

  // A name that a file in the module's folder can have.
  const storableName = name => name.length > 0 && name !== "." && name !== ".." && !/[\/\0]/.test(name);

  function newFileRun(files, notes) {
    // The run's own records of the files, numbered in the order shown.
    const sorted = [...files].sort(byName).map((file, index) => ({name: file.name, data: file.data, index}));
    for (const line of notes)
      state.stderr += line + "\n";
    return {
      sorted,
      total: sorted.length + notes.length,
      current: sorted,  // the files of the program's run now
      options: "",
      shown: new Set(), // names of the files that reached the screen
      notShown: [],     // names of the files that did not
      code: notes.length ? 2 : 0, // the last failing file's code
      at: 0,            // which file is open now (1 for the first), 0 before the first
    };
  }

  // Which file of the run the program has open, for "picture 2 of 5".
  function noteProgress() {
    const run = state.files, M = state.module;
    if (!run || !M)
      return;
    const at = M._kirimon_page_current();
    if (at > 0) {
      // The launcher's checks are done once the program has opened a file.
      run.present = run.present || presentFiles(M, run.current);
      const file = run.present[at - 1];
      if (file) {
        const index = file.index + 1 + (run.total - run.sorted.length);
        run.shown.add(file.name);
        if (index !== run.at)
          setProgress(index, run.total);
      }
    }
  }

  // The files of `files` that are in the module's folder (those the
  // launcher's checks have not taken out), with what the folder holds now:
  // a re-encoding replaces the file's bytes.
  function presentFiles(M, files) {
    return files.filter(file => {
      try {
        return storableName(file.name) && M.FS.analyzePath(`/files/${file.path}`).exists;
      } catch {
        return false;
      }
    });
  }

  // The program's run has ended with `code`. `resume` >= 0: it ended at a
  // file that could not be shown, and the run goes on with the files from
  // that index (of those still present) on, as the launcher's does, on a
  // fresh instance. The files keep the bytes the page was given (what the
  // launcher's checks take out or re-encode is the module's, not theirs).
  function endProgram(code, resume) {
    const run = state.files, M = state.module;
    let next = null;
    try {
      const present = presentFiles(M, run.current);
      for (const file of run.current)
        if (!present.includes(file))
          run.notShown.push(file.name);
      if (code !== 0)
        run.code = code;
      if (resume >= 0) {
        const failed = present[resume - 1];
        if (failed) {
          run.notShown.push(failed.name);
          run.shown.delete(failed.name);
        }
        if (resume < present.length && !state.queued)
          next = present;
      }
    } catch (error) {
      state.stderr += `kirimon: ${error.message}\n`;
    }
    if (next) {
      state.console += state.decoder.decode();
      state.module = null;
      state.memoryDirty = true;
      setTimeout(() => {
        clearMemory();
        startFiles(next, run.options, resume);
      }, 0);
      return;
    }
    endRun(run.code);
  }

  // The English lines of the run (the launcher's, on standard error) in
  // the notes' list beside the console text.
  function showRunNotes() {
    showNotes(state.stderr.split("\n").filter(line => line.length > 0));
    setStatus(state.status);
  }

  // What the status line adds to the state: which picture of how many, the
  // last English line, and at the end the files not shown.
  function statusNotes(status) {
    const run = state.files;
    if (!run)
      return "";
    let text = "";
    if (run.total > 1 && run.at > 0 && (status === "running" || status === "waiting"))
      text += ` (picture ${run.at} of ${run.total})`;
    if (status === "ended" && run.notShown.length)
      text += `; not shown: ${run.notShown.map(name => name || '""').join(", ")}`;
    const lines = state.stderr.split("\n").filter(line => line.length > 0);
    if (lines.length)
      text += ` — ${lines[lines.length - 1]}`;
    return text;
  }

  // The browser runs a function as it was first compiled until a later call
  // finds its optimised form, which is compiled meanwhile; the program's
  // decoding loop is called once a picture. So while the page waits for the
  // visitor the viewer draws a picture unseen (warmup.jpg) a few times,
  // until its drawing time settles (or a file comes), and the visitor's
  // first picture is drawn at full speed. It starts only once the visitor
  // moves or types on an idle page: a visitor who opens a sample at once
  // gets that picture before any of this, and a page left alone does no
  // work.
  async function warmUp() {
    if (state.warmed)
      return;
    state.warmed = true;
    let data;
    try {
      // The visitor's files are drawn by the launcher's module.
      await loadLauncher();
      data = await fetchBytes("warmup.jpg");
    } catch {
      return;
    }
    const drawUnseen = () => new Promise(async done => {
      const started = performance.now();
      const quiet = {
        showPicture() {},
        showText() {},
        takeInput: () => -1,
        setWaiting() {},
        waitForInput: () => new Promise(resumeSoon),
        yieldToPage: () => new Promise(resumeSoon),
        ended: () => {
          const time = performance.now() - started;
          state.memoryDirty = true;
          setTimeout(() => done(time), 0);
        },
      };
      startProgram(await newInstance(quiet, () => {}), [{name: "warmup.jpg", data}], ["-m0", "-w0", "-i0"]);
    });
    let last = Infinity;
    // No drawing starts half a second after the first one did.
    const begun = performance.now();
    for (let i = 0; i < 6 && !state.running && performance.now() - begun < 500; ++i) {
      state.warming = drawUnseen();
      const time = await state.warming;
      state.warming = null;
      if (i >= 2 && time > last * 0.9)
        break; // no faster than the time before: settled
      last = Math.min(last, time);
      await sleep(20); // room for the optimising compiler
    }
  }
  function warmUpWhenVisited() {
    const start = () => {
      for (const type of ["pointermove", "pointerdown", "keydown", "dragenter", "focusin"])
        window.removeEventListener(type, start, true);
      if (!state.warmed && !state.running && !state.queued)
        setTimeout(() => warmUp().catch(() => {}), 0);
    };
    for (const type of ["pointermove", "pointerdown", "keydown", "dragenter", "focusin"])
      window.addEventListener(type, start, {capture: true, passive: true});
  }

  function endRun(code) {
    state.console += state.decoder.decode();
    showConsole();
    showRunNotes();
    state.module = null; // the instance goes with its run
    // Cleared once the instance has returned from the call that ends here.
    state.memoryDirty = true;
    setTimeout(clearMemory, 0);
    state.running = false;
    drag = null;
    state.runTime = performance.now() - state.runStarted;
    state.exitCode = code;
    againButton.disabled = false;
    setStatus("ended");
    if (state.queued) {
      const next = state.queued;
      state.queued = null;
      setTimeout(() => run(next.files, next.options, next.notes, next), 0);
    }
  }

  // --- the program's options: the field, its two menus, the address and
  // the visitor's last choice

  const STORED = "kirimon.options";
  // A switch's value in the options (its last -X or /X), or null.
  function switchValue(text, letter) {
    let value = null;
    for (const word of splitOptions(text)) {
      const m = new RegExp(`^[-/]${letter}(\\d*)$`, "i").exec(word);
      if (m)
        value = m[1];
    }
    return value;
  }
  // The options with the switch set to `value` (gone for the default).
  function withSwitch(text, letter, value, defaultValue) {
    const words = splitOptions(text).filter(word => !new RegExp(`^[-/]${letter}\\d*$`, "i").test(word));
    if (value !== defaultValue)
      words.unshift(`-${letter}${value}`);
    return words.join(" ");
  }
  function menusFromField() {
    for (const [menu, letter, defaultValue] of [[modeMenu, "m", "3"], [monitorMenu, "d", "0"]]) {
      const value = switchValue(argsField.value, letter) ?? defaultValue;
      menu.value = value === "" ? defaultValue : value;
      if (menu.value !== (value === "" ? defaultValue : value))
        menu.selectedIndex = -1; // a value the program refuses: no entry
    }
  }
  // The options go into the address, so that a link gives them again, and
  // are kept for the next visit.
  function keepOptions(files = null) {
    const options = argsField.value.trim();
    try {
      localStorage.setItem(STORED, options);
    } catch {}
    const params = new URLSearchParams(location.search);
    if (options)
      params.set("args", options);
    else
      params.delete("args");
    if (files) {
      params.delete("file");
      for (const file of files)
        params.append("file", file);
    }
    const query = params.toString();
    history.replaceState(null, "", `${location.pathname}${query ? `?${query}` : ""}${location.hash}`);
  }
  modeMenu.addEventListener("change", () => {
    argsField.value = withSwitch(argsField.value, "m", modeMenu.value, "3");
    keepOptions();
  });
  monitorMenu.addEventListener("change", () => {
    argsField.value = withSwitch(argsField.value, "d", monitorMenu.value, "0");
    keepOptions();
  });
  argsField.addEventListener("input", menusFromField);
  argsField.addEventListener("change", () => keepOptions());

  // -h or --help in the field shows kirimon's English help (help.txt, made
  // at build time from the launcher's own text) instead of a run.
  const wantsHelp = options => splitOptions(options).some(word => word === "-h" || word === "--help");
  let helpText = null;
  async function showHelp() {
    const dialog = el("help");
    if (!helpText) {
      try {
        helpText = new TextDecoder().decode(await fetchBytes("help.txt"));
      } catch (error) {
        helpText = `The help cannot be loaded: ${error.message}`;
      }
    }
    el("help-text").textContent = helpText;
    if (!dialog.open)
      dialog.showModal();
  }

  // Runs the last files again with the field's options, or the first
  // sample when nothing has been shown yet.
  function runFromControls() {
    const options = argsField.value;
    keepOptions();
    if (wantsHelp(options)) {
      showHelp();
      return;
    }
    if (state.lastRun)
      startRun(state.lastRun.files, options);
    else
      openSample(document.querySelector(".sample"));
  }
  argsField.addEventListener("keydown", event => {
    if (event.key === "Enter" && !event.isComposing) {
      event.preventDefault();
      runFromControls();
    }
  });
  againButton.addEventListener("click", runFromControls);
  el("keys").addEventListener("click", () => el("legend").showModal());
  for (const dialog of document.querySelectorAll("dialog"))
    dialog.addEventListener("close", () => {
      if (state.running)
        monitorBox.focus({preventScroll: true});
    });

  // --- files: picked, dropped or pasted anywhere on the page, or a sample

  // Starts a run now, or once the viewer is loaded.
  function startRun(files, options, own = false) {
    if (state.compiled)
      run(files, options, [], {own});
    else
      state.queued = {files, options, own};
  }

  async function readFiles(list) {
    return Promise.all([...list].map(async file => ({name: file.name, data: new Uint8Array(await file.arrayBuffer())})));
  }

  async function runPicked(list) {
    const files = await readFiles(list);
    keepOptions([]);
    startRun(files, argsField.value);
  }

  el("open").addEventListener("click", () => filesField.click());
  filesField.addEventListener("change", () => {
    if (filesField.files.length)
      runPicked(filesField.files);
    filesField.value = "";
  });
  const carriesFiles = event => [...(event.dataTransfer?.types || [])].includes("Files");
  document.addEventListener("dragover", event => {
    if (!carriesFiles(event))
      return;
    event.preventDefault();
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", event => {
    if (!event.relatedTarget)
      document.body.classList.remove("dragging");
  });
  document.addEventListener("drop", event => {
    document.body.classList.remove("dragging");
    if (!carriesFiles(event))
      return;
    event.preventDefault();
    if (event.dataTransfer.files.length)
      runPicked(event.dataTransfer.files);
  });
  document.addEventListener("paste", event => {
    const files = event.clipboardData?.files;
    if (files && files.length) {
      event.preventDefault();
      runPicked(files);
    }
  });

  // A sample: its picture, with its options in place of the field's mode.
  async function openSample(button) {
    const file = button.dataset.file;
    const mode = switchValue(button.dataset.args, "m");
    if (mode !== null) {
      argsField.value = withSwitch(argsField.value, "m", mode, "3");
      menusFromField();
    }
    keepOptions([file]);
    statusLine.textContent = `Loading ${file.split("/").pop()}…`;
    try {
      const data = await fetchBytes(file);
      startRun([{name: file.split("/").pop(), data}], argsField.value, true);
    } catch (error) {
      statusLine.textContent = `Cannot load ${error.message}`;
    }
  }
  for (const button of document.querySelectorAll(".sample"))
    button.addEventListener("click", () => openSample(button));

  function saveScreenshot() {
    picture.toBlob(blob => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = `kirimon-${new Date().toISOString().replace(/[:.]/g, "-")}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, "image/png");
  }
  shotButton.addEventListener("click", saveScreenshot);

  new ResizeObserver(() => {
    layout();
    present();
  }).observe(mainBox);
  new ResizeObserver(() => present()).observe(monitorBox);
  consolePane.querySelector("summary").addEventListener("click", () => {
    consoleOpenedByHand = !consolePane.open;
  });
  window.matchMedia?.(`(resolution: ${window.devicePixelRatio}dppx)`)?.addEventListener?.("change", present);

  // --- for tests and for pages that embed the viewer
  window.kirimon = {
    get status() { return state.status; },
    get exitCode() { return state.exitCode; },
    get console() { return state.console; },
    get stderr() { return state.stderr; },
    // The files of the last run that were not shown, by name.
    get notShown() { return state.files ? [...state.files.notShown] : []; },
    // How many times the run has waited for a key so far.
    get waits() { return state.waits; },
    // How many accelerator pictures the run has shown so far.
    get pictures() { return state.pictures; },
    get runTime() { return state.runTime; },
    get readyTime() { return state.readyTime; },
    // When the first picture was shown, from the start of loading.
    get firstFrameTime() { return state.firstFrameTime; },
    // "accelerator" or "98": which picture the monitor shows.
    get monitor() { return state.shows; },
    // Which file of the run is shown: {index (1-based, 0 before the first), count}.
    get progress() { return state.files ? {index: state.files.at, count: state.files.total} : {index: 0, count: 0}; },
    // What the run has said of its files, one line each.
    get notes() { return [...state.notes]; },
    // The monitor's picture, one pixel per screen pixel, as RGBA bytes.
    frame() {
      const image = pictureContext.getImageData(0, 0, picture.width, picture.height);
      return {width: image.width, height: image.height, data: image.data};
    },
    run,
    saveScreenshot,
    showNotes,
    setProgress,
  };

  // --- start: the module, then a picture named in the address, if any
  // (index.html?file=pic.jpg&file=other.jpg&args=-m3). A link's own
  // options win over the ones kept from the last visit.
  const params = new URLSearchParams(location.search);
  if (params.has("args")) {
    argsField.value = params.get("args");
  } else {
    try {
      argsField.value = localStorage.getItem(STORED) || "";
    } catch {}
  }
  menusFromField();
  const linked = params.getAll("file");
  layout();
  present();

  // The files that file= names, beside the page, and an English line for
  // each one that names no file or cannot be fetched: the run goes on with
  // the others. A file's name is the last part of its address's path; a
  // path that ends in "/" (or is empty), "." or "..", names a folder,
  // which is not fetched (the server would give its listing or the page).
  async function fetchLinked(urls) {
    const files = [], notes = [];
    await Promise.all(urls.map(async (url, i) => {
      const said = `file=${url}`;
      let name = "";
      try {
        // An empty address would be the page itself.
        const path = url === "" ? "/" : new URL(url, location.href).pathname;
        name = decodeURIComponent(path.slice(path.lastIndexOf("/") + 1));
      } catch {
        notes[i] = `kirimon: ${said}: not an address of a file`;
        return;
      }
      if (name === "" || name === "." || name === "..") {
        notes[i] = `kirimon: ${said}: names a folder, not a file`;
        return;
      }
      if (!storableName(name)) {
        notes[i] = `kirimon: ${said}: a file's name cannot hold "/" or a zero byte`;
        return;
      }
      try {
        const response = await fetch(url);
        if (!response.ok) {
          notes[i] = `kirimon: ${said}: cannot be fetched (${response.status} ${response.statusText})`.replace(" )", ")");
          return;
        }
        files[i] = {name, data: new Uint8Array(await response.arrayBuffer())};
      } catch (error) {
        notes[i] = `kirimon: ${said}: cannot be fetched (${error.message})`;
      }
    }));
    return {files: files.filter(Boolean), notes: notes.filter(Boolean)};
  }

  // The launcher's module (kirimon-launcher.js and .wasm): fetched and
  // compiled once, after the first picture, when the visitor stirs, or when
  // a run needs it.
  const launcher = {compiled: null, loading: null};
  function loadLauncher() {
    if (!launcher.loading) {
      launcher.loading = (async () => {
        await new Promise((resolve, reject) => {
          const script = document.createElement("script");
          script.src = "kirimon-launcher.js";
          script.onload = resolve;
          script.onerror = () => reject(new Error("kirimon-launcher.js cannot be loaded"));
          document.head.append(script);
        });
        launcher.compiled = await compile("kirimon-launcher.wasm");
      })();
      launcher.loading.catch(() => { launcher.loading = null; });
    }
    return launcher.loading;
  }

  // The module is compiled once, as its bytes come (and counted into the
  // progress bar); a server that does not call it application/wasm still
  // gets it compiled, from its bytes.
  async function compile(url) {
    const response = await fetch(url);
    if (!response.ok)
      throw new Error(`${url}: ${response.status} ${response.statusText}`);
    const body = counted(url, response);
    if ((response.headers.get("Content-Type") || "").startsWith("application/wasm"))
      return WebAssembly.compileStreaming(body);
    return WebAssembly.compile(await body.arrayBuffer());
  }

  async function start() {
    setStatus("loading");
    state.compiled = await compile("kirimon-module.wasm");
    state.memory = new WebAssembly.Memory({initial: MEMORY_PAGES, maximum: MEMORY_LIMIT_PAGES});
    state.memoryDirty = true; // not written yet, but its pages want touching
    setTimeout(clearMemory, 0);
    state.readyTime = performance.now();
    if (!state.running)
      setStatus("ready");
    if (state.queued) {
      const next = state.queued;
      state.queued = null;
      run(next.files, next.options, next.notes, next);
    } else if (linked.length) {
      const {files, notes} = await fetchLinked(linked);
      run(files, argsField.value, notes);
    } else {
      warmUpWhenVisited();
    }
  }

  // The module's bytes are asked for once the first view is painted, so
  // that its text and the samples' thumbnails come first (or after half a
  // second in a tab that paints nothing yet).
  let started = false;
  const begin = () => {
    if (started)
      return;
    started = true;
    start().catch(error => {
      statusLine.textContent = `The viewer cannot be loaded: ${error.message}`;
    });
  };
  try {
    new PerformanceObserver((list, observer) => {
      if (list.getEntriesByName("first-contentful-paint").length) {
        observer.disconnect();
        setTimeout(begin, 0);
      }
    }).observe({type: "paint", buffered: true});
  } catch {
    requestAnimationFrame(() => setTimeout(begin, 0));
  }
  setTimeout(begin, 500);
})();
