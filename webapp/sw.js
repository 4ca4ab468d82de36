// The app's service worker. It keeps the app's own files (kPrecache, written above by build.mjs:
// their names carry a hash of their content, so a kept one is never stale) and the last answers
// of the API's GET routes, so that without a network the app still opens and shows what was last
// seen. Only reads are kept: a write always goes to the network, and fails there when offline.
/* global kPrecache */
const kAppCache = `app ${kPrecache.filter((f) => f.startsWith("app/")).join(" ")}`;
const kApiCache = "api";
// Enough for the pages a household looks at; older answers make room.
const kApiKept = 80;
// Marks an answer that came from the kept ones instead of the network.
const kKeptHeader = "X-Cubbyhold-Kept";

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(kAppCache)
      .then((cache) => cache.addAll(kPrecache))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(names.filter((n) => n !== kAppCache && n !== kApiCache).map((n) => caches.delete(n))),
      )
      .then(() => self.clients.claim()),
  );
});

async function keep(request, response) {
  const cache = await caches.open(kApiCache);
  await cache.put(request.url, response);
  const keys = await cache.keys();
  await Promise.all(keys.slice(0, Math.max(0, keys.length - kApiKept)).map((k) => cache.delete(k)));
}

// A kept answer with a tag is revalidated: the service answers 304 while it holds, and the body
// need not come again.
async function apiRead(event) {
  const request = event.request;
  const kept = await caches.match(request.url, { cacheName: kApiCache, ignoreVary: true });
  const etag = kept?.headers.get("ETag");
  let sent = request;
  if (etag && !request.headers.has("If-None-Match")) {
    const headers = new Headers(request.headers);
    headers.set("If-None-Match", etag);
    sent = new Request(request, { headers });
  }
  try {
    const response = await fetch(sent);
    if (response.status === 304 && sent !== request) return kept;
    // Records only: a backup or an export is a download, never worth keeping.
    const json = (response.headers.get("Content-Type") ?? "").startsWith("application/json");
    if (response.status === 200 && json) event.waitUntil(keep(request, response.clone()));
    return response;
  } catch (failure) {
    if (!kept) throw failure;
    const headers = new Headers(kept.headers);
    headers.set(kKeptHeader, "1");
    return new Response(kept.body, { status: kept.status, statusText: kept.statusText, headers });
  }
}

async function page(request) {
  try {
    return await fetch(request);
  } catch (failure) {
    const kept = await caches.match(new URL("./", self.location.href).href, { cacheName: kAppCache });
    if (!kept) throw failure;
    return kept;
  }
}

async function appFile(request) {
  return (await caches.match(request, { cacheName: kAppCache })) ?? fetch(request);
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  if (url.pathname.startsWith("/api/")) {
    event.respondWith(apiRead(event));
  } else if (request.mode === "navigate") {
    event.respondWith(page(request));
  } else if (url.pathname.startsWith("/app/") || kPrecache.includes(url.pathname.slice(1))) {
    event.respondWith(appFile(request));
  }
});
