// Lighthouse (from npm, web/package.json's devDependencies) on the built
// page in Debian's Chromium, on its default mobile profile, served by the
// tests' plain static server: the median of RUNS runs for each category.
// Writes each run's report (JSON) to RESULTS.
//
//   node web/tools/lighthouse.mjs OUT RESULTS [RUNS]
import {mkdirSync, writeFileSync} from "node:fs";
import {join, resolve} from "node:path";
import * as chromeLauncher from "chrome-launcher";
import lighthouse from "lighthouse";
import {serve} from "../test/static-server.mjs";

const [out, results] = process.argv.slice(2, 4).map(p => resolve(p));
const runs = Number(process.argv[4] || 3);
if (!results) {
  console.error("usage: lighthouse.mjs OUT RESULTS [RUNS]");
  process.exit(2);
}
mkdirSync(results, {recursive: true});
const server = await serve({"/": out});
const scores = {};
try {
  for (let i = 0; i < runs; ++i) {
    // A fresh browser each run, as a first visit has no cache.
    const chrome = await chromeLauncher.launch({
      chromePath: process.env.CHROMIUM || "/usr/bin/chromium",
      chromeFlags: ["--headless=new", "--no-sandbox", "--disable-dev-shm-usage"],
    });
    try {
      const result = await lighthouse(`${server.url}/index.html`, {port: chrome.port, output: "json", logLevel: "error"});
      writeFileSync(join(results, `lighthouse-${i + 1}.json`), result.report);
      const line = [];
      for (const [id, category] of Object.entries(result.lhr.categories)) {
        (scores[id] ||= []).push(Math.round(category.score * 100));
        line.push(`${id} ${Math.round(category.score * 100)}`);
      }
      const audits = result.lhr.audits;
      console.log(`run ${i + 1}: ${line.join(", ")}; FCP ${audits["first-contentful-paint"].displayValue}, ` +
                  `LCP ${audits["largest-contentful-paint"].displayValue}, TBT ${audits["total-blocking-time"].displayValue}, ` +
                  `CLS ${audits["cumulative-layout-shift"].displayValue}`);
      for (const [id, category] of Object.entries(result.lhr.categories))
        for (const ref of category.auditRefs)
          if (ref.weight > 0 && audits[ref.id].score !== null && audits[ref.id].score < 1 && id !== "performance")
            console.log(`  ${id}: ${ref.id}: ${audits[ref.id].title}`);
    } finally {
      await chrome.kill();
    }
  }
} finally {
  server.close();
}
const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`median of ${runs}: ` + Object.entries(scores).map(([id, s]) => `${id} ${median(s)}`).join(", "));
