// Working without a network: the service worker (web/public/sw.js) keeps the app's files and the
// last answers of the API's reads; this side registers it and says when the app shows kept
// answers instead of live ones, for the banner. Writes are never kept for later: offline, the
// client refuses them with a sentence and the form keeps what was typed.
const listeners = new Set<() => void>();
// The header the service worker adds to an answer it had kept.
export const kKeptHeader = "X-Cubbyhold-Kept";
const kKeptAnswers = "api";
let showingKept = false;

function changed() {
  for (const f of listeners) f();
}

export function isOffline(): boolean {
  return !navigator.onLine || showingKept;
}

export function onOfflineChange(f: () => void): () => void {
  listeners.add(f);
  return () => listeners.delete(f);
}

// Each answer of a read says whether it came from the kept ones.
export function noteAnswer(kept: boolean) {
  if (kept === showingKept) return;
  showingKept = kept;
  changed();
}

// A signed-out device keeps nothing of what its user saw.
export function forgetKeptAnswers() {
  if (typeof caches === "undefined") return;
  caches.delete(kKeptAnswers).catch(() => {});
}

export function startOffline() {
  addEventListener("online", () => {
    showingKept = false;
    changed();
  });
  addEventListener("offline", changed);
  // Without a worker (a browser without them, or an insecure address) the app simply needs the
  // network, as before.
  if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
}
