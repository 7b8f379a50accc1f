// A static file server on the loopback address for the browser test, the
// way any plain web server would serve the built page (no special headers).
import {createServer} from "node:http";
import {readFile} from "node:fs/promises";
import {extname, join, normalize, sep} from "node:path";

const TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript",
               ".css": "text/css", ".wasm": "application/wasm", ".ttf": "font/ttf", ".jpg": "image/jpeg",
               ".png": "image/png", ".txt": "text/plain; charset=utf-8"};

// Serves the folders of `roots` ({prefix: folder}) on 127.0.0.1 at a free
// port; resolves to {url, close}.
export function serve(roots) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    for (const [prefix, folder] of Object.entries(roots)) {
      if (!path.startsWith(prefix))
        continue;
      const base = normalize(folder).replace(/[\\/]+$/, "");
      const file = normalize(join(base, path.slice(prefix.length) || "index.html"));
      if (!file.startsWith(base + sep))
        break;
      try {
        const body = await readFile(file.endsWith(sep) ? join(file, "index.html") : file);
        response.writeHead(200, {"Content-Type": TYPES[extname(file)] || "application/octet-stream"});
        response.end(body);
        return;
      } catch {
        break;
      }
    }
    response.writeHead(404);
    response.end("not found");
  });
  return new Promise(resolve => server.listen(0, "127.0.0.1", () => {
    resolve({url: `http://127.0.0.1:${server.address().port}`, close: () => server.close()});
  }));
}
