// The page's side of the browser front end (frontends/browser): the canvas
// that shows the monitor, the keyboard, the files and the program's options,
// the console text, and window.kirimon for tests and for pages that embed it.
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
  const againButton = el("again"), shotButton = el("screenshot");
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
    compiled: null, // the module, compiled once
    memory: null,   // its memory, kept from run to run
    memoryDirty: false,
    warming: null,  // resolves once the unseen first drawing is done
    waits: 0,       // key waits of the run so far
    pictures: 0,    // accelerator pictures the run has shown so far
    decoder: null,  // the console text from UTF-8, as it comes
    pendingText: false,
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
    const text = {loading: "Loading…", ready: "Ready: drop JPEG files", running: "Drawing…",
                  waiting: "Waiting for a key", ended: `Ended (exit code ${state.exitCode})`}[status];
    statusLine.textContent = text || status;
  }

  // --- drawing

  // The largest whole-number scale of device pixels per screen pixel that
  // fits the monitor's box: pixels stay square and sharp on any display.
  function present() {
    const ratio = window.devicePixelRatio || 1;
    const width = picture.width, height = picture.height;
    const roomWidth = Math.floor(monitorBox.clientWidth * ratio);
    const roomHeight = Math.floor(monitorBox.clientHeight * ratio);
    const scale = Math.max(1, Math.min(Math.floor(roomWidth / width), Math.floor(roomHeight / height)));
    if (screen.width !== width * scale || screen.height !== height * scale) {
      screen.width = width * scale;
      screen.height = height * scale;
    }
    screen.style.width = `${(width * scale) / ratio}px`;
    screen.style.height = `${(height * scale) / ratio}px`;
    screenContext.imageSmoothingEnabled = false;
    if (state.shows === "98" && state.cells) {
      drawText(screenContext, scale);
    } else {
      screenContext.drawImage(picture, 0, 0, screen.width, screen.height);
    }
  }

  // `rgba`: the picture's pixels, four bytes each, in the module's memory.
  function showPicture(rgba, width, height) {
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
    present();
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

  function typingIntoAField(event) {
    const t = event.target;
    return t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable);
  }

  document.addEventListener("keydown", event => {
    if (!state.running || typingIntoAField(event) || event.altKey || event.metaKey)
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
    if (!state.running || typingIntoAField(event))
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

  // --- the module's side (Module.kirimonPage)

  const page = {
    showPicture,
    showText,
    takeInput: () => (state.input.length ? state.input.shift() : -1),
    setWaiting: waiting => {
      if (waiting)
        ++state.waits;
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
    yieldToPage: () => new Promise(resumeSoon),
    ended: code => endRun(code),
  };

  // The console text beside the monitor; a BEL there shows nothing, as on
  // the text screen.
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
  function newInstance(hooks = page, stdout = onStdout) {
    const stderrDecoder = new TextDecoder("utf-8");
    clearMemory();
    return createKirimonModule({
      wasmMemory: state.memory,
      kirimonPage: hooks,
      kirimonSleep: sleep,
      stdout,
      stderr: byte => { state.stderr += stderrDecoder.decode(new Uint8Array([byte]), {stream: true}); },
      print: () => {},
      printErr: text => console.warn(text),
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(state.compiled, imports).then(instance => receive(instance, state.compiled));
        return {};
      },
    });
  }

  // Starts the viewer on `files` ({name, data}) with the program's options
  // in `options` (a string such as "-m3 -d2"). Several files are shown as a
  // wildcard run shows them, in the order of their names. Resolves once the
  // run has begun.
  async function run(files, options = "") {
    if (!state.compiled)
      throw new Error("the viewer is not loaded yet");
    if (!files.length)
      return;
    state.lastRun = {files, options};
    if (state.running) {
      // The run on screen ends first, as when the machine is switched off.
      state.queued = {files, options};
      pushInput(keyEvent(STOP, 0));
      return;
    }
    state.running = true;
    state.exitCode = null;
    state.waits = 0;
    state.pictures = 0;
    state.console = "";
    state.stderr = "";
    state.decoder = new TextDecoder("utf-8");
    state.input = [];
    consoleBox.textContent = "";
    document.body.classList.add("viewing");
    againButton.disabled = true;
    shotButton.disabled = false;
    setStatus("running");
    state.runStarted = performance.now();
    await state.warming;
    const M = await newInstance();
    state.module = M;
    monitorBox.focus({preventScroll: true});
    startProgram(M, files, [...splitOptions(options), files.length === 1 ? files[0].name : "*.*"]);
  }

  // Puts the files in a folder of their own, where the program starts, and
  // starts it with the command line `args`.
  function startProgram(M, files, args) {
    M.FS.mkdir("/files");
    for (const file of files)
      M.FS.writeFile(`/files/${file.name}`, file.data);
    M.FS.chdir("/files");
    const sizes = args.map(a => M.lengthBytesUTF8(a) + 1);
    const buffer = M._malloc(sizes.reduce((a, b) => a + b, 0));
    let at = buffer;
    args.forEach((a, i) => {
      M.stringToUTF8(a, at, sizes[i]);
      at += sizes[i];
    });
    M._kirimon_page_run(buffer, args.length);
  }

  // The browser runs a function as it was first compiled until a later call
  // finds its optimised form, which is compiled meanwhile; the program's
  // decoding loop is called once a picture. So before the page tells it is
  // ready the viewer draws a small picture unseen (warmup.jpg) a few times,
  // until its drawing time settles (or a file comes), and the user's first
  // picture is drawn at full speed.
  async function warmUp() {
    const response = await fetch("warmup.jpg");
    if (!response.ok)
      return;
    const data = new Uint8Array(await response.arrayBuffer());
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
      startProgram(await newInstance(quiet, () => {}), [{name: "warmup.jpg", data}],
                   ["-m0", "-w0", "-i0", "warmup.jpg"]);
    });
    let last = Infinity;
    // Ready within a second of loading in all, on a slow machine too: no
    // drawing starts after half a second.
    for (let i = 0; i < 6 && !state.running && performance.now() < 500; ++i) {
      const time = await drawUnseen();
      if (i >= 2 && time > last * 0.9)
        break; // no faster than the time before: settled
      last = Math.min(last, time);
      await sleep(20); // room for the optimising compiler
    }
  }

  function endRun(code) {
    state.console += state.decoder.decode();
    showConsole();
    state.module = null; // the instance goes with its run
    // Cleared once the instance has returned from the call that ends here.
    state.memoryDirty = true;
    setTimeout(clearMemory, 0);
    state.running = false;
    state.runTime = performance.now() - state.runStarted;
    state.exitCode = code;
    againButton.disabled = false;
    setStatus("ended");
    if (state.queued) {
      const next = state.queued;
      state.queued = null;
      setTimeout(() => run(next.files, next.options), 0);
    }
  }

  async function readFiles(list) {
    return Promise.all([...list].map(async file => ({name: file.name, data: new Uint8Array(await file.arrayBuffer())})));
  }

  async function runPicked(list) {
    const files = await readFiles(list);
    if (state.compiled)
      run(files, argsField.value);
    else
      state.queued = {files, options: argsField.value};
  }

  filesField.addEventListener("change", () => {
    if (filesField.files.length)
      runPicked(filesField.files);
    filesField.value = "";
  });
  monitorBox.addEventListener("dragover", event => {
    event.preventDefault();
    monitorBox.classList.add("dragging");
  });
  monitorBox.addEventListener("dragleave", () => monitorBox.classList.remove("dragging"));
  monitorBox.addEventListener("drop", event => {
    event.preventDefault();
    monitorBox.classList.remove("dragging");
    if (event.dataTransfer.files.length)
      runPicked(event.dataTransfer.files);
  });
  againButton.addEventListener("click", () => {
    if (state.lastRun)
      run(state.lastRun.files, argsField.value);
  });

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

  new ResizeObserver(() => present()).observe(monitorBox);
  window.matchMedia?.(`(resolution: ${window.devicePixelRatio}dppx)`)?.addEventListener?.("change", present);

  // The text screen's face loads beside the module; the 98 side is drawn
  // again once it is in.
  const face = new FontFace(FONT_FAMILY, "url(fonts/VL-Gothic-Regular.ttf)");
  document.fonts.add(face);
  face.load().then(() => {
    fontSizes.clear();
    if (state.shows === "98") {
      drawText(pictureContext, 1);
      present();
    }
  }, () => {});

  // --- for tests and for pages that embed the viewer
  window.kirimon = {
    get status() { return state.status; },
    get exitCode() { return state.exitCode; },
    get console() { return state.console; },
    get stderr() { return state.stderr; },
    // How many times the run has waited for a key so far.
    get waits() { return state.waits; },
    // How many accelerator pictures the run has shown so far.
    get pictures() { return state.pictures; },
    get runTime() { return state.runTime; },
    get readyTime() { return state.readyTime; },
    // "accelerator" or "98": which picture the monitor shows.
    get monitor() { return state.shows; },
    // The monitor's picture, one pixel per screen pixel, as RGBA bytes.
    frame() {
      const image = pictureContext.getImageData(0, 0, picture.width, picture.height);
      return {width: image.width, height: image.height, data: image.data};
    },
    run,
    saveScreenshot,
  };

  // --- start: the module, then a picture named in the address, if any
  // (index.html?file=pic.jpg&file=other.jpg&args=-m3).
  const params = new URLSearchParams(location.search);
  if (params.has("args"))
    argsField.value = params.get("args");
  const linked = params.getAll("file");

  // The module is compiled once, while the page loads; a server that does
  // not call it application/wasm still gets it compiled, from its bytes.
  async function compile(url) {
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch {
      return WebAssembly.compile(await (await fetch(url)).arrayBuffer());
    }
  }

  async function start() {
    state.compiled = await compile("kirimon-module.wasm");
    state.memory = new WebAssembly.Memory({initial: MEMORY_PAGES, maximum: MEMORY_LIMIT_PAGES});
    state.memoryDirty = true; // not written yet, but its pages want touching
    setTimeout(clearMemory, 0);
    state.warming = warmUp().catch(() => {});
    await state.warming;
    state.readyTime = performance.now();
    if (!state.running)
      setStatus("ready");
    if (state.queued) {
      const next = state.queued;
      state.queued = null;
      run(next.files, next.options);
    } else if (linked.length) {
      try {
        const files = await Promise.all(linked.map(async url => {
          const response = await fetch(url);
          if (!response.ok)
            throw new Error(`${url}: ${response.status} ${response.statusText}`);
          return {name: decodeURIComponent(url.split("/").pop()), data: new Uint8Array(await response.arrayBuffer())};
        }));
        run(files, argsField.value);
      } catch (error) {
        statusLine.textContent = `Cannot load ${error.message}`;
      }
    }
  }

  start().catch(error => {
    statusLine.textContent = `The viewer cannot be loaded: ${error.message}`;
  });
})();
