// The card of a thing's or a place's changes, the newest first, one sentence each with who made
// it and how long ago (the exact time on hover); "More" reads the next page.
import "./history.css";
import { useEffect, useState } from "preact/hooks";
import { api } from "../api";
import type { HistoryEntry, HistoryValue } from "../api";
import { fmtDateTime, fmtNumber, fmtRelative, t } from "../i18n";
import { ErrorLine, Loading } from "./common";

const kPage = 20;

const kUnits: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 24 * 3600],
  ["month", 30 * 24 * 3600],
  ["week", 7 * 24 * 3600],
  ["day", 24 * 3600],
  ["hour", 3600],
  ["minute", 60],
  ["second", 1],
];

export function relativeTime(when: Date, now: Date): string {
  const seconds = (when.getTime() - now.getTime()) / 1000;
  for (const [unit, size] of kUnits) {
    if (Math.abs(seconds) >= size || unit === "second") return fmtRelative(Math.round(seconds / size), unit);
  }
  return "";
}

function text(v: HistoryValue | null, key: string): string {
  const x = v?.[key];
  return typeof x === "string" ? x : "";
}

// A place as it was named then: its path of titles, or the top of the tree.
function placeOf(v: HistoryValue | null): string {
  const path = v?.path;
  if (!Array.isArray(path) || path.length === 0) return t("history.top");
  return path.join(" › ");
}

// A quantity as a sentence shows it: the count, or "one of a kind" when the thing is not counted.
function countOf(v: HistoryValue | null): string {
  const n = v?.quantity;
  return typeof n === "number" ? fmtNumber(n) : t("history.uncounted");
}

function dateOf(v: HistoryValue | null): string {
  const d = new Date(text(v, "date"));
  return Number.isNaN(d.getTime()) ? "" : fmtDateTime(d);
}

export function describe(e: HistoryEntry): string {
  const user = e.user || t("history.someone");
  switch (e.action) {
    case "created":
      return Array.isArray(e.new?.path) && e.new.path.length > 0
        ? t("history.createdIn", { user, place: placeOf(e.new) })
        : t("history.created", { user });
    case "renamed":
      return t("history.renamed", { user, old: text(e.old, "title"), new: text(e.new, "title") });
    case "edited":
      return t("history.edited", { user });
    case "moved":
      return t("history.moved", { user, from: placeOf(e.old), to: placeOf(e.new) });
    case "tag_added":
      return t("history.tagAdded", { user, tag: text(e.new, "title") });
    case "tag_removed":
      return t("history.tagRemoved", { user, tag: text(e.old, "title") });
    case "photograph_added":
      return t("history.photoAdded", { user });
    case "photograph_removed":
      return t("history.photoRemoved", { user });
    case "reminder_set":
      return t("history.reminderSet", { user, date: dateOf(e.new) });
    case "reminder_done":
      return t("history.reminderDone", { user });
    case "reminder_snoozed":
      return t("history.reminderSnoozed", { user, date: dateOf(e.new) });
    case "reminder_removed":
      return t("history.reminderRemoved", { user });
    case "quantity_changed":
      return t("history.quantity", { user, old: countOf(e.old), new: countOf(e.new) });
    default:
      return t("history.other", { user, action: e.action });
  }
}

export function HistoryCard({ owner, id }: { owner: "things" | "places"; id: number }) {
  const [entries, setEntries] = useState<HistoryEntry[] | null>(null);
  const [more, setMore] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);

  const read = async (offset: number) => {
    setBusy(true);
    setError(null);
    try {
      // One more than shown says whether there is a next page.
      const page = await api.history(owner, id, offset, kPage + 1);
      setMore(page.length > kPage);
      setEntries((list) => [...(offset === 0 ? [] : (list ?? [])), ...page.slice(0, kPage)]);
    } catch (e) {
      setError(e);
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => void read(0), [owner, id]);

  const now = new Date();
  const titleId = `history-title-${owner}`;
  return (
    <section class="card history" aria-labelledby={titleId}>
      <h2 id={titleId}>{t("history.title")}</h2>
      <ErrorLine error={error} />
      {entries === null && !error && <Loading />}
      {entries && entries.length === 0 && <p class="muted">{t("history.none")}</p>}
      {entries && entries.length > 0 && (
        <ol class="history-list">
          {entries.map((e) => {
            const at = new Date(e.at);
            return (
              <li key={e.id}>
                {describe(e)}
                <span class="muted">
                  {" · "}
                  <time dateTime={e.at} title={fmtDateTime(at)}>
                    {relativeTime(at, now)}
                  </time>
                </span>
              </li>
            );
          })}
        </ol>
      )}
      {more && (
        <button type="button" class="button small" disabled={busy} onClick={() => read(entries?.length ?? 0)}>
          {t("history.more")}
        </button>
      )}
    </section>
  );
}
