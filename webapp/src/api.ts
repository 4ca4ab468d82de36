// The one client of the service's API: every request, the bearer token, the time-zone header
// and the translation of each failure into a sentence live here. Pages never call fetch.
import { t } from "./i18n";
import type { Key } from "./i18n";
import { forgetKeptAnswers, isOffline, kKeptHeader, noteAnswer } from "./offline";

export interface Place {
  id: number;
  parent_id: number | null;
  title: string;
  created_at: string;
  updated_at: string;
}
export interface Tag {
  id: number;
  title: string;
  style: string;
  created_at: string;
  updated_at: string;
}
export interface Thing {
  id: number;
  place_id: number;
  title: string;
  description: string;
  created_at: string;
  updated_at: string;
}
export interface ThingWithTags extends Thing {
  tags: Tag[] | null;
}
export interface Image {
  id: number;
  image: string;
  place_id: number | null;
  thing_id: number | null;
  created_at: string;
}
// A receipt, manual or warranty card beside a thing's or a place's photographs; its file and
// preview are fetched with the token, never linked.
export interface Document {
  id: number;
  thing_id: number | null;
  place_id: number | null;
  title: string;
  content_type: string;
  size: number;
  preview: boolean;
  preview_problem: string | null;
  created_at: string;
}
export interface Reminder {
  id: number;
  notification_date: string;
  created_at: string;
  updated_at: string;
}
export interface RepeatRule {
  every: number;
  unit: "day" | "week" | "month" | "year";
  from: "date" | "done";
}
export interface ReminderDetail {
  thing_id: number;
  date: string;
  note: string;
  repeat: RepeatRule | null;
  zone: string;
  updated_at: string;
}
export interface UpcomingReminder {
  thing_id: number;
  thing_title: string;
  place_path: string;
  date: string;
  note: string;
  repeat: RepeatRule | null;
  picture: string | null;
}
export interface ReminderSettings {
  email: string;
  zone: string;
  digest_hour: number | null;
  lead_days: number;
  webhooks: string[];
}
export interface Delivery {
  thing_id: number;
  thing_title: string;
  occurrence: string;
  channel: string;
  state: "pending" | "sent" | "failed" | "dropped";
  attempts: number;
  outcome: string;
  updated_at: string;
}
export interface TestOutcome {
  channel: string;
  sent: boolean;
  outcome: string;
}
export interface CalendarFeed {
  path: string;
  url: string;
}
export interface TreeNode {
  place: Place;
  nested: TreeNode[] | null;
}
// match: the text that matched, with the matched part from start up to end (code points).
export interface Hit {
  kind: "thing" | "place" | "tag";
  id: number;
  title: string;
  path: { id: number; title: string }[];
  picture: string | null;
  match?: { field: "title" | "description"; text: string; start: number; end: number };
}
// public_url: the household's address as people reach it; empty when the service has none.
export interface AppSettings {
  public_url: string;
}
// quantity null: one of a kind; minimum null: never too few.
export interface Quantity {
  thing_id: number;
  quantity: number | null;
  minimum: number | null;
}
export interface LowThing extends Quantity {
  title: string;
  place_path: string;
  picture: string | null;
}
export type FieldType = "text" | "number" | "date" | "bool" | "choice" | "link";
export type FieldTarget = "things" | "places" | "both";
// values: how many things and places hold a value, when one field is asked for.
export interface HouseholdField {
  id: number;
  name: string;
  type: FieldType;
  options: string[];
  applies_to: FieldTarget;
  position: number;
  remind: boolean;
  values?: number;
}
export interface FieldPreset {
  key: string;
  name: string;
  type: FieldType;
  applies_to: FieldTarget;
  remind: boolean;
}
export type FieldValue = string | number | boolean;
export type FieldValues = Record<string, FieldValue>;
export type FieldOwner = "things" | "places";
export interface FieldHit {
  thing_id: number;
  title: string;
  place_path: string;
  picture: string | null;
  value: FieldValue;
}
type FieldChange = {
  preset?: string;
  name?: string;
  type?: FieldType;
  applies_to?: FieldTarget;
  options?: string[];
  position?: number;
  remind?: boolean;
};
// A signed-in device; current: the one this page's token came from.
export interface DeviceSession {
  id: number;
  device: string;
  ip: string;
  created_at: string;
  last_used_at: string;
  expires_at: string;
  current: boolean;
}
// did_you_mean: when nothing is found, words close to the query's.
export interface FindAnswer {
  hits: Hit[];
  did_you_mean?: string[];
}

// A thing as tag pages list it: where it is (top-level place first), its small picture and
// its reminder date.
export interface ListedThing extends Thing {
  path: { id: number; title: string }[];
  picture: string | null;
  reminder_date: string | null;
}
export interface TagThingsPage {
  things: ListedThing[];
  total: number;
  limit: number;
  offset: number;
}
export interface TagCount {
  id: number;
  title: string;
  style: string;
  things: number;
}
// Things kept in the place itself, in it and every place below it, and the places below it.
export interface PlaceCount {
  id: number;
  things: number;
  subtree_things: number;
  subtree_places: number;
}
export type ThingOrder = "title" | "newest" | "changed" | "reminder";
export interface KeptContents {
  parent_id: number | null;
  moved_things: number;
  moved_places: number;
}

export type TrashKind = "thing" | "place" | "photograph" | "tag" | "reminder";
export interface TrashRecord {
  id: number;
  kind: TrashKind;
  item_id: number;
  title: string;
  things: number;
  places: number;
  photographs: number;
  deleted_by: string;
  deleted_at: string;
}
// The value before or after a change: {"title"}, {"description"}, {"place_id", "path"},
// {"tag_id", "title"}, {"image"}, {"date", "note"}, as the action has it.
export interface HistoryValue {
  [key: string]: unknown;
}
export interface HistoryEntry {
  id: number;
  thing_id: number | null;
  place_id: number | null;
  user_id: number | null;
  user: string;
  action: string;
  old: HistoryValue | null;
  new: HistoryValue | null;
  at: string;
}

type Failure =
  | "network"
  | "offline"
  | "refused"
  | "rejected"
  | "validation"
  | "invalid"
  | "missing"
  | "tooLarge"
  | "server"
  | "other";

// A failed call, with the sentence to show where it happened.
export class ApiError extends Error {
  constructor(
    readonly failure: Failure,
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

const kTokenKey = "cubbyhold.token";
// Set while the tab's token came from a device session, which can trade its cookie for more.
const kSessionKey = "cubbyhold.session";

// Validation items name the request record's member; the form field the person sees.
const kFieldNames: Record<string, Key> = {
  Title: "field.title",
  Style: "field.style",
  PlaceID: "field.place",
  ThingID: "field.thing",
  NotificationDate: "field.reminder",
  Username: "field.username",
  Password: "field.password",
};

type SignedOut = (reason: "expired" | "signedOut" | "renamed") => void;

// The browser's time zone, sent with every request; reading it makes a formatter, so it is read
// once and again only when the page comes back into view (a phone may have travelled meanwhile).
let zone: string | null = null;
function timeZone(): string {
  zone ??= Intl.DateTimeFormat().resolvedOptions().timeZone;
  return zone;
}
addEventListener("visibilitychange", () => (zone = null));

// Requests under way: work that can wait (fetching the rest of the app) waits until none is.
let underWay = 0;
const quiet = new Set<() => void>();
export function whenQuiet(f: () => void) {
  if (underWay === 0) f();
  else quiet.add(f);
}

// The reads the service tags (places, the tree, things, tags) and the last answers to them, so
// a repeated read is answered 304 without the body. Few and small: a tag saves the transfer and
// the server's work, not the parse.
const kTagged = /^\/(places|things|tags)(\/|$)/;
const kTaggedMost = 32;
const kTaggedMostChars = 4 << 20;
const tagged = new Map<string, { etag: string; text: string }>();

function keepTagged(path: string, etag: string, text: string) {
  tagged.delete(path);
  if (text.length > kTaggedMostChars / 4) return;
  tagged.set(path, { etag, text });
  let chars = 0;
  for (const a of tagged.values()) chars += a.text.length;
  for (const [key, a] of tagged) {
    if (tagged.size <= kTaggedMost && chars <= kTaggedMostChars) break;
    tagged.delete(key);
    chars -= a.text.length;
  }
}

interface CallOptions {
  method?: string;
  body?: unknown;
  form?: FormData;
  // The sentence for a 400 answer without text ({}), which means something particular per call.
  rejected?: Key;
  // The sentence for a 404 answer.
  missing?: Key;
}

// The instant a token stops working, from its exp claim; null when it cannot be read.
function expiry(token: string): number | null {
  try {
    const part = token.split(".")[1].replace(/-/g, "+").replace(/_/g, "/");
    const exp = (JSON.parse(atob(part)) as { exp?: unknown }).exp;
    return typeof exp === "number" ? exp * 1000 : null;
  } catch {
    return null;
  }
}

// How the sessions list names this device: its browser and system, as the user agent tells.
function deviceName(): string {
  const ua = navigator.userAgent;
  const browser = [
    ["Edg/", "Edge"],
    ["Firefox/", "Firefox"],
    ["Chrome/", "Chrome"],
    ["Safari/", "Safari"],
  ].find(([mark]) => ua.includes(mark))?.[1];
  const system = [
    ["Android", "Android"],
    ["iPhone", "iPhone"],
    ["iPad", "iPad"],
    ["Windows", "Windows"],
    ["Mac OS", "macOS"],
    ["CrOS", "ChromeOS"],
    ["Linux", "Linux"],
  ].find(([mark]) => ua.includes(mark))?.[1];
  return [browser, system].filter(Boolean).join(", ") || ua;
}

class Client {
  private token: string | null = null;
  private session = false;
  private refreshing: Promise<boolean> | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private signedOut: SignedOut = () => {};

  constructor() {
    try {
      // A token kept by the remember-me sign-in of earlier versions is dropped: a device
      // session now does its work without leaving a token in long-lived storage.
      localStorage.removeItem(kTokenKey);
      this.token = sessionStorage.getItem(kTokenKey);
      this.session = sessionStorage.getItem(kSessionKey) === "1";
    } catch {
      this.token = null;
    }
    if (this.token) this.schedule();
  }

  onSignedOut(f: SignedOut) {
    this.signedOut = f;
  }

  get signedIn(): boolean {
    return this.token !== null;
  }

  // The token for this tab only; the session's secret never reaches script (an HttpOnly
  // cookie the browser sends to /auth alone).
  private keep(token: string | null, session: boolean) {
    this.token = token;
    if (!token) {
      forgetKeptAnswers();
      tagged.clear();
    }
    this.session = token !== null && session;
    try {
      sessionStorage.removeItem(kTokenKey);
      sessionStorage.removeItem(kSessionKey);
      if (token) sessionStorage.setItem(kTokenKey, token);
      if (this.session) sessionStorage.setItem(kSessionKey, "1");
    } catch {
      // Storage refused: the token lives in memory for this page.
    }
    this.schedule();
  }

  // A device session's token is replaced a little before it expires, so a call never meets an
  // expired one.
  private schedule() {
    clearTimeout(this.timer);
    const ends = this.token && this.session ? expiry(this.token) : null;
    if (ends === null) return;
    const left = ends - Date.now();
    this.timer = setTimeout(() => void this.refresh(), Math.max(0, left - Math.min(60_000, left / 5)));
  }

  // A POST to the device session routes outside /api, which take JSON only.
  private device(path: string, body: unknown): Promise<Response> {
    return fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      credentials: "same-origin",
    });
  }

  // Trades the device's session cookie for a fresh token; false when there is no live session
  // (or the service cannot be reached). Calls at once share one trade.
  refresh(): Promise<boolean> {
    this.refreshing ??= (async () => {
      try {
        const response = await this.device("/auth/refresh", {});
        if (!response.ok) return false;
        const { token } = (await response.json()) as { token: string };
        this.keep(token, true);
        return true;
      } catch {
        return false;
      } finally {
        this.refreshing = null;
      }
    })();
    return this.refreshing;
  }

  // On start without a token of the tab's own: a device session signs the tab in silently.
  async resume(): Promise<void> {
    if (!this.token) await this.refresh();
  }

  signOut(reason: "signedOut" | "renamed" = "signedOut") {
    // Signing out ends the device's session too, so a new tab asks for the password again.
    if (this.session) void this.device("/auth/signout", {}).catch(() => undefined);
    this.keep(null, false);
    this.signedOut(reason);
  }

  private async request(path: string, options: CallOptions, retried = false): Promise<Response> {
    const headers: Record<string, string> = { Timezone: timeZone() };
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    let body: BodyInit | undefined;
    if (options.form) {
      body = options.form;
    } else if (options.body !== undefined) {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(options.body);
    }
    const method = options.method ?? "GET";
    // Nothing is sent that could not arrive; the page keeps what was typed for a later try.
    if (method !== "GET" && !navigator.onLine) throw new ApiError("offline", 0, t("error.offline"));
    const conditional = method === "GET" && kTagged.test(path);
    const held = conditional ? tagged.get(path) : undefined;
    if (held) headers["If-None-Match"] = held.etag;
    let response: Response;
    try {
      // The tagged reads are revalidated here, not by the browser's own cache.
      const cache = conditional ? "no-store" : undefined;
      underWay++;
      response = await fetch(`/api/v1${path}`, { method, headers, body, cache }).finally(() => {
        if (--underWay > 0) return;
        const waiting = [...quiet];
        quiet.clear();
        waiting.forEach((f) => f());
      });
    } catch {
      if (isOffline() && method !== "GET") throw new ApiError("offline", 0, t("error.offline"));
      throw new ApiError("network", 0, t(isOffline() ? "error.offlineRead" : "error.network"));
    }
    if (method === "GET") noteAnswer(response.headers.has(kKeptHeader));
    if (response.status === 304 && held) {
      keepTagged(path, held.etag, held.text);
      return new Response(held.text, { status: 200, headers: { "Content-Type": "application/json" } });
    }
    const etag = conditional && response.status === 200 ? response.headers.get("ETag") : null;
    if (etag) {
      const text = await response.text();
      keepTagged(path, etag, text);
      return new Response(text, { status: 200, headers: response.headers });
    }
    if (response.ok) return response;
    // A refused token may only have expired: a device session replaces it once.
    if (response.status === 403 && this.session && !retried && path !== "/auth/login" && (await this.refresh())) {
      return this.request(path, options, true);
    }
    throw await this.failure(path, response, options);
  }

  private async failure(path: string, response: Response, options: CallOptions): Promise<ApiError> {
    let payload: unknown = null;
    try {
      payload = await response.json();
    } catch {
      payload = null;
    }
    const text =
      payload &&
      typeof payload === "object" &&
      !Array.isArray(payload) &&
      typeof (payload as { error?: unknown }).error === "string"
        ? (payload as { error: string }).error
        : "";
    const status = response.status;
    if (status === 403 && (path === "/auth/login" || path === "/auth/session"))
      return new ApiError("refused", status, t("error.login"));
    if (status === 403) {
      // A refused token: start again from the sign-in page, which says why.
      this.keep(null, false);
      this.signedOut("expired");
      return new ApiError("refused", status, t("error.expired"));
    }
    if (status === 400 && Array.isArray(payload)) {
      const fields = payload
        .map(
          (item: { field?: string }) =>
            kFieldNames[
              String(item.field ?? "")
                .split(".")
                .pop() ?? ""
            ],
        )
        .filter((k): k is Key => k !== undefined)
        .map((k) => t(k));
      return new ApiError("validation", status, t("error.validation", { fields: fields.join(", ") }));
    }
    if (status === 400 && !text) return new ApiError("rejected", status, t(options.rejected ?? "error.rejected"));
    if (status === 400) return new ApiError("invalid", status, t("error.invalid", { detail: text }));
    if (status === 404) return new ApiError("missing", status, t(options.missing ?? "error.missing"));
    if (status === 413) return new ApiError("tooLarge", status, t("error.tooLarge"));
    if (status >= 500)
      return new ApiError("server", status, text ? t("error.serverText", { detail: text }) : t("error.server"));
    return new ApiError("other", status, t("error.status", { status: String(status) }));
  }

  private async json<T>(path: string, options: CallOptions = {}): Promise<T> {
    const response = await this.request(path, options);
    try {
      return (await response.json()) as T;
    } catch {
      throw new ApiError("server", response.status, t("error.server"));
    }
  }

  // Signs in with a device session (the device stays signed in), or, on a shared computer,
  // with a plain login whose token ends with the tab.
  async signIn(username: string, password: string, shared: boolean) {
    if (shared) {
      const { token } = await this.json<{ token: string }>("/auth/login", {
        method: "POST",
        body: { username, password },
      });
      this.keep(token, false);
      return;
    }
    let response: Response;
    try {
      response = await this.device("/auth/session", { username, password, device: deviceName() });
    } catch {
      throw new ApiError("network", 0, t("error.network"));
    }
    if (!response.ok) throw await this.failure("/auth/session", response, {});
    const { token } = (await response.json()) as { token: string };
    this.keep(token, true);
  }
  // After a rename the tab's token names nobody: a device session gets one for the new name,
  // else the person signs in again.
  async renamed() {
    if (!(this.session && (await this.refresh()))) this.signOut("renamed");
  }
  async me(): Promise<string> {
    return (await this.json<{ username: string }>("/auth/check")).username;
  }
  addUser(username: string, password: string) {
    return this.json<object>("/users", { method: "POST", body: { username, password } });
  }
  async updateMe(change: { username?: string; password?: string }) {
    // The change ends the user's other sessions, told apart by their last tokens: this tab's
    // must be its session's last.
    if (this.session) await this.refresh();
    return this.json<object>("/users", { method: "PUT", body: change, rejected: "error.userUnchanged" });
  }
  async sessions(): Promise<DeviceSession[]> {
    // The list marks the session whose last token this tab holds.
    if (this.session) await this.refresh();
    return (await this.json<{ sessions: DeviceSession[] }>("/auth/sessions")).sessions;
  }
  endSession(id: number) {
    return this.json<object>(`/auth/sessions/${id}`, { method: "DELETE", missing: "sessions.gone" });
  }
  async endAllSessions() {
    await this.json<object>("/auth/sessions", { method: "DELETE" });
    this.keep(null, false);
    this.signedOut("signedOut");
  }

  async places(): Promise<Place[]> {
    return (await this.json<{ places: Place[] }>("/places")).places;
  }
  async tree(): Promise<TreeNode[]> {
    return (await this.json<{ places: TreeNode[] | null }>("/places/tree")).places ?? [];
  }
  place(id: number) {
    return this.json<Place>(`/places/${id}`, { missing: "error.placeMissing" });
  }
  addPlace(title: string, parentId: number | null) {
    return this.json<Place>("/places", { method: "POST", body: { title, parent_id: parentId } });
  }
  updatePlace(id: number, title: string, parentId: number | null) {
    return this.json<Place>(`/places/${id}`, { method: "PUT", body: { title, parent_id: parentId } });
  }
  deletePlace(id: number) {
    return this.json<object>(`/places/${id}`, { method: "DELETE", rejected: "error.placeNotEmpty" });
  }
  // Deletes the place after moving its things and places to its parent.
  deletePlaceKeepingContents(id: number) {
    return this.json<KeptContents>(`/places/${id}/keeping-contents`, {
      method: "DELETE",
      missing: "error.placeMissing",
    });
  }
  async placeCounts(): Promise<PlaceCount[]> {
    return (await this.json<{ places: PlaceCount[] }>("/places/counts")).places;
  }

  thing(id: number) {
    return this.json<Thing>(`/things/${id}`, { missing: "error.thingMissing" });
  }
  async thingsIn(placeId: number): Promise<ThingWithTags[]> {
    return (await this.json<{ things: ThingWithTags[] }>(`/things/place/${placeId}`)).things;
  }
  async searchThings(text: string): Promise<Thing[]> {
    return (
      await this.json<{ things: Thing[] }>(`/things/search/${encodeURIComponent(text)}`, { rejected: "search.rules" })
    ).things;
  }
  // Ranked hits over things, places and tags; null where the service has no find route.
  async find(text: string, limit: number): Promise<FindAnswer | null> {
    try {
      return await this.json<FindAnswer>(`/find?q=${encodeURIComponent(text)}&limit=${limit}`);
    } catch (e) {
      if (e instanceof ApiError && e.failure === "missing") return null;
      throw e;
    }
  }
  addThing(placeId: number, title: string, description: string) {
    return this.json<Thing>("/things", { method: "POST", body: { place_id: placeId, title, description } });
  }
  updateThing(id: number, placeId: number, title: string, description: string) {
    return this.json<Thing>(`/things/${id}`, { method: "PUT", body: { place_id: placeId, title, description } });
  }
  deleteThing(id: number) {
    return this.json<object>(`/things/${id}`, { method: "DELETE", rejected: "error.thingMissing" });
  }
  // All of them or none.
  moveThings(ids: number[], placeId: number) {
    return this.json<{ moved: number; place_id: number }>("/things/move", {
      method: "POST",
      body: { ids, place_id: placeId },
    });
  }

  async tags(): Promise<Tag[]> {
    return (await this.json<{ tags: Tag[] }>("/tags")).tags;
  }
  tagThings(tagId: number, order: ThingOrder, lang: string, offset: number, limit: number) {
    const q = `sort=${order}&lang=${lang === "ru" ? "ru" : "en"}&offset=${offset}&limit=${limit}`;
    return this.json<TagThingsPage>(`/tags/${tagId}/things?${q}`, { missing: "error.tagMissing" });
  }
  async tagCounts(): Promise<TagCount[]> {
    return (await this.json<{ tags: TagCount[] }>("/tags/counts")).tags;
  }
  async thingTags(thingId: number): Promise<Tag[]> {
    return (await this.json<{ tags: Tag[] }>(`/tags/thing/${thingId}`)).tags;
  }
  addTag(title: string, style: string) {
    return this.json<Tag>("/tags", { method: "POST", body: { title, style } });
  }
  updateTag(id: number, title: string, style: string) {
    return this.json<Tag>(`/tags/${id}`, { method: "PUT", body: { title, style } });
  }
  deleteTag(id: number) {
    return this.json<object>(`/tags/${id}`, { method: "DELETE", rejected: "error.tagMissing" });
  }
  attachTag(tagId: number, thingId: number) {
    return this.json<Tag>(`/tags/${tagId}/thing/${thingId}`, { method: "POST", rejected: "error.tagMissing" });
  }
  detachTag(tagId: number, thingId: number) {
    return this.json<object>(`/tags/${tagId}/thing/${thingId}`, { method: "DELETE", rejected: "error.tagMissing" });
  }

  async placeImages(placeId: number): Promise<Image[]> {
    return (await this.json<{ images: Image[] }>(`/images/place/${placeId}`)).images;
  }
  async thingImages(thingId: number): Promise<Image[]> {
    return (await this.json<{ images: Image[] }>(`/images/thing/${thingId}`)).images;
  }
  upload(owner: { placeId: number } | { thingId: number }, file: File) {
    const form = new FormData();
    if ("thingId" in owner) form.append("thing_id", String(owner.thingId));
    else form.append("place_id", String(owner.placeId));
    form.append("files", file, file.name);
    return this.json<object>("/images", { method: "POST", form, rejected: "error.uploadRejected" });
  }
  deleteImage(image: Image) {
    const table = image.thing_id !== null ? "thing" : "place";
    return this.json<object>(`/images/${table}/${image.id}`, { method: "DELETE", rejected: "error.imageMissing" });
  }

  async documents(owner: { placeId: number } | { thingId: number }): Promise<Document[]> {
    const answer =
      "thingId" in owner
        ? await this.json<{ documents: Document[] }>(`/documents/thing/${owner.thingId}`)
        : await this.json<{ documents: Document[] }>(`/documents/place/${owner.placeId}`);
    return answer.documents;
  }
  async addDocument(owner: { placeId: number } | { thingId: number }, file: File, title?: string): Promise<Document[]> {
    const form = new FormData();
    if ("thingId" in owner) form.append("thing_id", String(owner.thingId));
    else form.append("place_id", String(owner.placeId));
    if (title) form.append("title", title);
    form.append("files", file, file.name);
    return (await this.json<{ documents: Document[] }>("/documents", { method: "POST", form })).documents;
  }
  deleteDocument(id: number) {
    return this.json<object>(`/documents/${id}`, { method: "DELETE", missing: "error.documentMissing" });
  }
  // The document's file or its preview, fetched with the token.
  async documentBlob(id: number, part: "file" | "preview"): Promise<Blob> {
    const response = await this.request(`/documents/${id}/${part}`, { missing: "error.documentMissing" });
    return await response.blob();
  }

  // The thing's reminder, or null when it has none.
  async reminder(thingId: number): Promise<Reminder | null> {
    try {
      return await this.json<Reminder>(`/things/notifications/${thingId}`);
    } catch (e) {
      if (e instanceof ApiError && e.failure === "missing") return null;
      throw e;
    }
  }
  addReminder(thingId: number, when: Date) {
    return this.json<Reminder>("/things/notifications", {
      method: "POST",
      body: { thing_id: thingId, notification_date: when.toISOString() },
      rejected: "error.reminderExists",
    });
  }
  updateReminder(thingId: number, when: Date) {
    return this.json<Reminder>(`/things/notifications/${thingId}`, {
      method: "PUT",
      body: { notification_date: when.toISOString() },
      rejected: "error.reminderMissing",
    });
  }
  deleteReminder(thingId: number) {
    return this.json<object>(`/things/notifications/${thingId}`, {
      method: "DELETE",
      rejected: "error.reminderMissing",
    });
  }

  appSettings() {
    return this.json<AppSettings>("/app/settings");
  }
  quantity(thingId: number) {
    return this.json<Quantity>(`/things/${thingId}/quantity`, { missing: "error.thingMissing" });
  }
  async quantities(): Promise<Quantity[]> {
    return (await this.json<{ quantities: Quantity[] }>("/things/quantities")).quantities;
  }
  setQuantity(thingId: number, quantity: number | null, minimum: number | null) {
    return this.json<Quantity>(`/things/${thingId}/quantity`, { method: "PUT", body: { quantity, minimum } });
  }
  adjustQuantity(thingId: number, by: number) {
    return this.json<Quantity>(`/things/${thingId}/quantity/adjust`, { method: "POST", body: { by } });
  }
  async runningLow(): Promise<LowThing[]> {
    return (await this.json<{ things: LowThing[] }>("/things/low")).things;
  }

  async fields(): Promise<HouseholdField[]> {
    return (await this.json<{ fields: HouseholdField[] }>("/fields")).fields;
  }
  async fieldPresets(): Promise<FieldPreset[]> {
    return (await this.json<{ presets: FieldPreset[] }>("/fields/presets")).presets;
  }
  field(id: number) {
    return this.json<HouseholdField>(`/fields/${id}`, { missing: "error.fieldMissing" });
  }
  addField(change: FieldChange) {
    return this.json<HouseholdField>("/fields", { method: "POST", body: change });
  }
  updateField(id: number, change: FieldChange) {
    return this.json<HouseholdField>(`/fields/${id}`, { method: "PUT", body: change, missing: "error.fieldMissing" });
  }
  async deleteField(id: number): Promise<number> {
    return (await this.json<{ removed: number }>(`/fields/${id}`, { method: "DELETE", missing: "error.fieldMissing" }))
      .removed;
  }
  // The things whose value of the field lies in the range, or is the value.
  async filterThings(fieldId: number, filter: { from?: string; to?: string; value?: string }): Promise<FieldHit[]> {
    const query = new URLSearchParams();
    for (const [key, text] of Object.entries(filter)) if (text) query.set(key, text);
    return (
      await this.json<{ things: FieldHit[] }>(`/fields/${fieldId}/things?${query.toString()}`, {
        missing: "error.fieldMissing",
      })
    ).things;
  }
  async fieldValues(owner: FieldOwner, id: number): Promise<FieldValues> {
    return (await this.json<{ values: FieldValues }>(`/${owner}/${id}/fields`)).values;
  }
  // Sets the values given; null removes one.
  async setFieldValues(owner: FieldOwner, id: number, values: Record<string, FieldValue | null>): Promise<FieldValues> {
    return (await this.json<{ values: FieldValues }>(`/${owner}/${id}/fields`, { method: "PUT", body: { values } }))
      .values;
  }
  // The reminder's date with its note and repeat, or null when the thing has none.
  async reminderDetail(thingId: number): Promise<ReminderDetail | null> {
    try {
      return await this.json<ReminderDetail>(`/things/${thingId}/reminder`);
    } catch (e) {
      if (e instanceof ApiError && e.failure === "missing") return null;
      throw e;
    }
  }
  putReminderDetail(thingId: number, date: string, note: string, repeat: RepeatRule | null) {
    return this.json<ReminderDetail>(`/things/${thingId}/reminder`, { method: "PUT", body: { date, note, repeat } });
  }
  // Overdue reminders first (oldest first), then those of the coming days.
  async upcoming(days = 30): Promise<UpcomingReminder[]> {
    return (await this.json<{ reminders: UpcomingReminder[] }>(`/reminders/upcoming?days=${days}`)).reminders;
  }
  reminderDone(thingId: number) {
    return this.json<object>(`/things/${thingId}/reminder/done`, { method: "POST", rejected: "error.reminderMissing" });
  }
  reminderSnooze(thingId: number, days: number) {
    return this.json<object>(`/things/${thingId}/reminder/snooze`, {
      method: "POST",
      body: { days },
      rejected: "error.reminderMissing",
    });
  }
  reminderSettings() {
    return this.json<ReminderSettings>("/reminders/settings");
  }
  saveReminderSettings(settings: ReminderSettings) {
    return this.json<ReminderSettings>("/reminders/settings", { method: "PUT", body: settings });
  }
  async deliveries(): Promise<Delivery[]> {
    return (await this.json<{ deliveries: Delivery[] }>("/reminders/deliveries")).deliveries;
  }
  async sendTest(): Promise<TestOutcome[]> {
    return (await this.json<{ results: TestOutcome[] }>("/reminders/test", { method: "POST" })).results;
  }
  async newWebhookSecret(): Promise<string> {
    return (await this.json<{ secret: string }>("/reminders/webhook-secret", { method: "POST" })).secret;
  }
  makeCalendar() {
    return this.json<CalendarFeed>("/reminders/calendar", { method: "POST" });
  }
  revokeCalendar() {
    return this.json<object>("/reminders/calendar", { method: "DELETE", missing: "reminders.noCalendar" });
  }

  // The newest deletions first.
  async trash(): Promise<TrashRecord[]> {
    return (await this.json<{ trash: TrashRecord[] }>("/trash")).trash;
  }
  restoreTrash(id: number) {
    return this.json<object>(`/trash/${id}/restore`, { method: "POST", missing: "undo.gone" });
  }
  // The changes of a thing or a place, the newest first.
  async history(owner: "things" | "places", id: number, offset: number, limit: number): Promise<HistoryEntry[]> {
    return (await this.json<{ history: HistoryEntry[] }>(`/${owner}/${id}/history?limit=${limit}&offset=${offset}`))
      .history;
  }

  // The archive of the whole household, with the name the service gives it.
  async backup(): Promise<{ blob: Blob; name: string }> {
    const response = await this.request("/backup", { missing: "error.backupMissing" });
    const disposition = response.headers.get("Content-Disposition") ?? "";
    const name = /filename="?([^";]+)"?/.exec(disposition)?.[1] ?? "cubbyhold-backup.tar.zst";
    return { blob: await response.blob(), name };
  }
}

export const api = new Client();

// The sentence to show for any failure of a call.
export function sentence(e: unknown): string {
  return e instanceof ApiError ? e.message : t("error.unexpected");
}

// The small picture beside a stored photograph, named by rule from the main file.
export function smallPicture(image: string): string {
  const dot = image.lastIndexOf(".");
  return dot > image.lastIndexOf("/") ? `${image.slice(0, dot)}-small${image.slice(dot)}` : image;
}
