// The one client of the service's API: every request, the bearer token, the time-zone header
// and the translation of each failure into a sentence live here. Pages never call fetch.
import { t } from "./i18n";
import type { Key } from "./i18n";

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
export interface Reminder {
  id: number;
  notification_date: string;
  created_at: string;
  updated_at: string;
}
export interface DueReminder {
  thing_id: number;
  place_id: number;
  thing_title: string;
  place_title: string;
  notification_date: string;
}
export interface TreeNode {
  place: Place;
  nested: TreeNode[] | null;
}
export interface Hit {
  kind: "thing" | "place" | "tag";
  id: number;
  title: string;
  path: { id: number; title: string }[];
  picture: string | null;
}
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

type Failure =
  "network" | "refused" | "rejected" | "validation" | "invalid" | "missing" | "tooLarge" | "server" | "other";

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
    const headers: Record<string, string> = {
      Timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    };
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    let body: BodyInit | undefined;
    if (options.form) {
      body = options.form;
    } else if (options.body !== undefined) {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(options.body);
    }
    let response: Response;
    try {
      response = await fetch(`/api/v1${path}`, { method: options.method ?? "GET", headers, body });
    } catch {
      throw new ApiError("network", 0, t("error.network"));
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

  async tags(): Promise<Tag[]> {
    return (await this.json<{ tags: Tag[] }>("/tags")).tags;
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

  // The thing's reminder, or null when it has none.
  async reminder(thingId: number): Promise<Reminder | null> {
    try {
      return await this.json<Reminder>(`/things/notifications/${thingId}`);
    } catch (e) {
      if (e instanceof ApiError && e.failure === "missing") return null;
      throw e;
    }
  }
  async dueReminders(): Promise<DueReminder[]> {
    return (await this.json<{ notifications: DueReminder[] }>("/things/notifications/expired")).notifications;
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
