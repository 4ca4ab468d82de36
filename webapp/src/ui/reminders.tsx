// The reminder parts that pages share: the upcoming list with Done and Snooze, and the
// Account page's card of how reminders reach the user.
import { useState } from "preact/hooks";
import { api } from "../api";
import type { CalendarFeed, Delivery, ReminderSettings, RepeatRule, TestOutcome, UpcomingReminder } from "../api";
import { fmtDateTime, t } from "../i18n";
import type { Key } from "../i18n";
import { href } from "../router";
import { ErrorLine, Field, Icon, Loading, useAction, useLoad } from "./common";

const kDay = 24 * 60 * 60 * 1000;
// A snooze from the list moves a reminder by a week, as the mail's link does.
const kSnoozeDays = 7;

const kStates: Record<Delivery["state"], Key> = {
  pending: "reminders.statePending",
  sent: "reminders.stateSent",
  failed: "reminders.stateFailed",
  dropped: "reminders.stateDropped",
};

type Group = "overdue" | "today" | "week" | "later";
const kGroups: { group: Group; title: Key }[] = [
  { group: "overdue", title: "reminders.overdue" },
  { group: "today", title: "reminders.today" },
  { group: "week", title: "reminders.week" },
  { group: "later", title: "reminders.later" },
];

function groupOf(when: Date, now: Date): Group {
  if (when < now) return "overdue";
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  if (when.getTime() < midnight.getTime() + kDay) return "today";
  if (when.getTime() < midnight.getTime() + 7 * kDay) return "week";
  return "later";
}

function ReminderRow({ r, group, done }: { r: UpcomingReminder; group: Group; done: () => void }) {
  const action = useAction();
  const when = new Date(r.date);
  return (
    <li class={group === "overdue" ? "reminder-row overdue" : "reminder-row"}>
      <a class="row" href={href.thing(r.thing_id)}>
        <span class="row-main">
          <span class="row-title">{r.thing_title}</span>
          {r.place_path && <span class="row-sub">{r.place_path}</span>}
          {r.note && <span class="row-sub">{r.note}</span>}
        </span>
        <span class={group === "overdue" ? "due-date" : "when-date"}>
          {isNaN(when.getTime()) ? r.date : fmtDateTime(when)}
        </span>
      </a>
      <span class="row-actions">
        <button
          type="button"
          class="button"
          disabled={action.busy}
          aria-label={t("reminders.doneThing", { title: r.thing_title })}
          onClick={() => void action.run(() => api.reminderDone(r.thing_id)).then((ok) => ok && done())}
        >
          {t("reminders.done")}
        </button>
        <button
          type="button"
          class="button"
          disabled={action.busy}
          aria-label={t("reminders.snoozeThing", { title: r.thing_title })}
          onClick={() => void action.run(() => api.reminderSnooze(r.thing_id, kSnoozeDays)).then((ok) => ok && done())}
        >
          {t("reminders.snooze")}
        </button>
      </span>
      <ErrorLine error={action.error} />
    </li>
  );
}

// Overdue reminders in red, then today's, this week's and later ones, each with Done and Snooze.
export function UpcomingList() {
  const list = useLoad(() => api.upcoming(), []);
  const now = new Date();
  const rows = list.data ?? [];
  return (
    <section class="card" aria-labelledby="due-title">
      <h2 id="due-title">
        <Icon name="bell" /> {t("home.due")}
      </h2>
      <ErrorLine error={list.error} />
      {list.loading && !list.data && <Loading />}
      {list.data && rows.length === 0 && <p class="muted">{t("home.noneDue")}</p>}
      {kGroups.map(({ group, title }) => {
        const items = rows.filter((r) => groupOf(new Date(r.date), now) === group);
        if (items.length === 0) return null;
        return (
          <div key={group} class="reminder-group">
            <h3 class={group === "overdue" ? "error" : undefined}>{t(title)}</h3>
            <ul class="rows">
              {items.map((r) => (
                <ReminderRow key={r.thing_id} r={r} group={group} done={list.reload} />
              ))}
            </ul>
          </div>
        );
      })}
    </section>
  );
}

const kUnits: { unit: RepeatRule["unit"]; name: Key }[] = [
  { unit: "day", name: "reminders.days" },
  { unit: "week", name: "reminders.weeks" },
  { unit: "month", name: "reminders.months" },
  { unit: "year", name: "reminders.years" },
];

// The thing page's part of a reminder beside its date: the note, the repeat, Done and Snooze.
export function ReminderDetails({ thingId, onChange }: { thingId: number; onChange: () => void }) {
  const detail = useLoad(() => api.reminderDetail(thingId), [thingId]);
  if (!detail.data) return <ErrorLine error={detail.error} />;
  return (
    <DetailsForm
      thingId={thingId}
      date={detail.data.date}
      initialNote={detail.data.note}
      initialRepeat={detail.data.repeat}
      onChange={onChange}
    />
  );
}

function DetailsForm({
  thingId,
  date,
  initialNote,
  initialRepeat,
  onChange,
}: {
  thingId: number;
  date: string;
  initialNote: string;
  initialRepeat: RepeatRule | null;
  onChange: () => void;
}) {
  const [note, setNote] = useState(initialNote);
  const [repeats, setRepeats] = useState(initialRepeat !== null);
  const [repeat, setRepeat] = useState<RepeatRule>(initialRepeat ?? { every: 1, unit: "month", from: "date" });
  const [saved, setSaved] = useState(false);
  const action = useAction();
  return (
    <form
      class="reminder-part"
      onSubmit={(e) => {
        e.preventDefault();
        setSaved(false);
        void action.run(() => api.putReminderDetail(thingId, date, note, repeats ? repeat : null)).then(setSaved);
      }}
    >
      <Field label={t("reminders.note")} id="reminder-note">
        <textarea
          id="reminder-note"
          rows={2}
          maxLength={500}
          value={note}
          onInput={(e) => setNote(e.currentTarget.value)}
        />
      </Field>
      <div class="field">
        <label>
          <input type="checkbox" checked={repeats} onChange={(e) => setRepeats(e.currentTarget.checked)} />{" "}
          {t("reminders.repeats")}
        </label>
      </div>
      {repeats && (
        <fieldset class="repeat">
          <legend>{t("reminders.repeat")}</legend>
          <label for="repeat-every">{t("reminders.every")}</label>
          <input
            id="repeat-every"
            type="number"
            min={1}
            max={1000}
            value={repeat.every}
            onInput={(e) => setRepeat({ ...repeat, every: Number(e.currentTarget.value) })}
          />
          <label class="sr-only" for="repeat-unit">
            {t("reminders.unit")}
          </label>
          <select
            id="repeat-unit"
            value={repeat.unit}
            onChange={(e) => setRepeat({ ...repeat, unit: e.currentTarget.value as RepeatRule["unit"] })}
          >
            {kUnits.map((u) => (
              <option key={u.unit} value={u.unit}>
                {t(u.name)}
              </option>
            ))}
          </select>
          <label for="repeat-from">{t("reminders.from")}</label>
          <select
            id="repeat-from"
            value={repeat.from}
            onChange={(e) => setRepeat({ ...repeat, from: e.currentTarget.value as RepeatRule["from"] })}
          >
            <option value="date">{t("reminders.fromDate")}</option>
            <option value="done">{t("reminders.fromDone")}</option>
          </select>
        </fieldset>
      )}
      <ErrorLine error={action.error} />
      {saved && (
        <p class="notice" role="status">
          {t("reminders.detailsSaved")}
        </p>
      )}
      <div class="actions">
        <button type="submit" class="button primary" disabled={action.busy}>
          {t("reminders.saveDetails")}
        </button>
        <button
          type="button"
          class="button"
          disabled={action.busy}
          onClick={() => void action.run(() => api.reminderDone(thingId)).then((ok) => ok && onChange())}
        >
          {t("reminders.done")}
        </button>
        <button
          type="button"
          class="button"
          disabled={action.busy}
          onClick={() => void action.run(() => api.reminderSnooze(thingId, kSnoozeDays)).then((ok) => ok && onChange())}
        >
          {t("reminders.snooze")}
        </button>
      </div>
    </form>
  );
}

function zones(): string[] {
  const intl = Intl as unknown as { supportedValuesOf?: (key: string) => string[] };
  return intl.supportedValuesOf ? intl.supportedValuesOf("timeZone") : [];
}

function SettingsForm({ initial }: { initial: ReminderSettings }) {
  const [s, setS] = useState<ReminderSettings>({
    ...initial,
    zone: initial.zone === "UTC" && !initial.email ? Intl.DateTimeFormat().resolvedOptions().timeZone : initial.zone,
  });
  const [hooks, setHooks] = useState(initial.webhooks.join("\n"));
  const [saved, setSaved] = useState(false);
  const action = useAction();
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        setSaved(false);
        const webhooks = hooks
          .split("\n")
          .map((h) => h.trim())
          .filter((h) => h);
        void action.run(() => api.saveReminderSettings({ ...s, webhooks })).then(setSaved);
      }}
    >
      <Field label={t("reminders.email")} id="reminder-email">
        <input
          id="reminder-email"
          type="email"
          autoComplete="email"
          value={s.email}
          onInput={(e) => setS({ ...s, email: e.currentTarget.value })}
        />
      </Field>
      <Field label={t("reminders.zone")} id="reminder-zone">
        <input
          id="reminder-zone"
          list="reminder-zones"
          value={s.zone}
          onInput={(e) => setS({ ...s, zone: e.currentTarget.value })}
        />
        <datalist id="reminder-zones">
          {zones().map((z) => (
            <option key={z} value={z} />
          ))}
        </datalist>
      </Field>
      <Field label={t("reminders.hour")} id="reminder-hour">
        <select
          id="reminder-hour"
          value={s.digest_hour === null ? "" : String(s.digest_hour)}
          onChange={(e) => {
            const v = e.currentTarget.value;
            setS({ ...s, digest_hour: v === "" ? null : Number(v) });
          }}
        >
          <option value="">{t("reminders.asSoonAsDue")}</option>
          {Array.from({ length: 24 }, (_, h) => (
            <option key={h} value={String(h)}>
              {`${String(h).padStart(2, "0")}:00`}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t("reminders.lead")} id="reminder-lead" hint={t("reminders.leadHint")}>
        <input
          id="reminder-lead"
          type="number"
          min={0}
          max={60}
          value={s.lead_days}
          aria-describedby="reminder-lead-hint"
          onInput={(e) => setS({ ...s, lead_days: Number(e.currentTarget.value) })}
        />
      </Field>
      <Field
        label={t("reminders.webhooks")}
        id="reminder-webhooks"
        hint={t("reminders.webhooksHint", { schemes: "http/https", ntfy: "ntfy" })}
      >
        <textarea
          id="reminder-webhooks"
          rows={3}
          value={hooks}
          aria-describedby="reminder-webhooks-hint"
          onInput={(e) => setHooks(e.currentTarget.value)}
        />
      </Field>
      <ErrorLine error={action.error} />
      {saved && (
        <p class="notice" role="status">
          {t("reminders.saved")}
        </p>
      )}
      <button type="submit" class="button primary" disabled={action.busy}>
        {t("reminders.save")}
      </button>
    </form>
  );
}

function Secret() {
  const [secret, setSecret] = useState<string | null>(null);
  const action = useAction();
  return (
    <div class="reminder-part">
      <h3>{t("reminders.secret")}</h3>
      <p class="muted">
        {t("reminders.secretIntro", { header: "X-Cubbyhold-Signature: sha256=…", algorithm: "HMAC-SHA256" })}
      </p>
      {secret && (
        <p class="notice" role="status">
          {t("reminders.secretOnce")} <code class="secret">{secret}</code>
        </p>
      )}
      <ErrorLine error={action.error} />
      <button
        type="button"
        class="button"
        disabled={action.busy}
        onClick={() => void action.run(async () => setSecret(await api.newWebhookSecret()))}
      >
        {t("reminders.secretMake")}
      </button>
    </div>
  );
}

function feedAddress(feed: CalendarFeed): string {
  return feed.url || new URL(feed.path, location.href).href;
}

function Calendar() {
  const [feed, setFeed] = useState<CalendarFeed | null>(null);
  const [note, setNote] = useState<Key | null>(null);
  const action = useAction();
  return (
    <div class="reminder-part">
      <h3>{t("reminders.calendar")}</h3>
      <p class="muted">{t("reminders.calendarIntro")}</p>
      {feed && (
        <p class="notice" role="status">
          <label for="calendar-address">{t("reminders.calendarAddress")}</label>
          <input id="calendar-address" readOnly value={feedAddress(feed)} />
        </p>
      )}
      {note && (
        <p class="notice" role="status">
          {t(note)}
        </p>
      )}
      <ErrorLine error={action.error} />
      <div class="actions">
        <button
          type="button"
          class="button"
          disabled={action.busy}
          onClick={() =>
            void action.run(async () => {
              setNote(null);
              setFeed(await api.makeCalendar());
            })
          }
        >
          {t("reminders.calendarMake")}
        </button>
        {feed && (
          <button
            type="button"
            class="button"
            onClick={() =>
              void action.run(async () => {
                await navigator.clipboard.writeText(feedAddress(feed));
                setNote("reminders.copied");
              })
            }
          >
            {t("reminders.copy")}
          </button>
        )}
        <button
          type="button"
          class="button"
          disabled={action.busy}
          onClick={() =>
            void action.run(async () => {
              await api.revokeCalendar();
              setFeed(null);
              setNote("reminders.revoked");
            })
          }
        >
          {t("reminders.revoke")}
        </button>
      </div>
    </div>
  );
}

function Test() {
  const [results, setResults] = useState<TestOutcome[] | null>(null);
  const action = useAction();
  return (
    <div class="reminder-part">
      <h3>{t("reminders.test")}</h3>
      <ErrorLine error={action.error} />
      {results && results.length === 0 && <p class="muted">{t("reminders.noChannels")}</p>}
      {results && results.length > 0 && (
        <ul class="outcomes" aria-live="polite">
          {results.map((r) => (
            <li key={r.channel} class={r.sent ? "sent" : "error"}>
              <span class="channel">
                {r.channel === "mail" ? t("reminders.mail") : r.channel.replace(/^webhook /, "")}
              </span>
              {": "}
              {r.sent ? t("reminders.sent") : t("reminders.failed")} — <span class="outcome">{r.outcome}</span>
            </li>
          ))}
        </ul>
      )}
      <button
        type="button"
        class="button"
        disabled={action.busy}
        onClick={() => void action.run(async () => setResults(await api.sendTest()))}
      >
        {action.busy ? t("reminders.testing") : t("reminders.testSend")}
      </button>
    </div>
  );
}

function Deliveries() {
  const list = useLoad(() => api.deliveries(), []);
  return (
    <div class="reminder-part">
      <h3>{t("reminders.deliveries")}</h3>
      <ErrorLine error={list.error} />
      {list.data && list.data.length === 0 && <p class="muted">{t("reminders.noDeliveries")}</p>}
      {list.data && list.data.length > 0 && (
        <ul class="rows deliveries">
          {list.data.map((d, i) => (
            <li key={i} class="delivery">
              <span class="row-main">
                <span class="row-title">{d.thing_title || `#${d.thing_id}`}</span>
                <span class="row-sub">
                  {d.channel === "mail" ? t("reminders.mail") : d.channel.replace(/^webhook /, "")} ·{" "}
                  {t(kStates[d.state])} · {d.outcome}
                </span>
              </span>
              <span class="when-date">{fmtDateTime(new Date(d.updated_at))}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// Account → Reminders: who is told and how, the webhook secret, the calendar feed, a test of
// every channel and the last deliveries.
export function ReminderSettingsCard() {
  const settings = useLoad(() => api.reminderSettings(), []);
  return (
    <section class="card" aria-labelledby="reminders-title">
      <h2 id="reminders-title">{t("reminders.title")}</h2>
      <p class="muted">
        {t("reminders.publicUrl", { key: "PUBLIC_URL", file: ".env", example: "https://home.example.org/inventory/" })}
      </p>
      <ErrorLine error={settings.error} />
      {settings.loading && !settings.data && <Loading />}
      {settings.data && <SettingsForm initial={settings.data} />}
      <Secret />
      <Calendar />
      <Test />
      <Deliveries />
    </section>
  );
}
