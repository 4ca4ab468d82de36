import { useMemo, useState } from "preact/hooks";
import { api, ApiError } from "../api";
import type { Tag, Thing } from "../api";
import { compareText, fmtDateTime, t } from "../i18n";
import { parseApiTime } from "../i18n/format";
import { usePlaceIndex } from "../places";
import { go, href } from "../router";
import { Confirm, ErrorLine, Field, FormDialog, Icon, Loading, useAction, useLoad } from "../ui/common";
import { ReminderDetails } from "../ui/reminders";
import { PlacePicker } from "../ui/picker";
import { Documents } from "../ui/documents";
import { Gallery, Upload } from "../ui/photos";
import { Missing } from "../ui/gone";
import { Breadcrumbs, PathText } from "../ui/places";
import { Chip, NewTag } from "../ui/tags";
import { MoveByScan } from "../ui/scan_moves";
import { FieldValuesCard } from "../ui/fields";
import { QuantityCard } from "../ui/quantity";
import { HistoryCard } from "../ui/history";
import * as undo from "../undo";

export function ThingPage({ id }: { id: number }) {
  const thing = useLoad(() => api.thing(id), [id]);
  const { index } = usePlaceIndex();
  const [dialog, setDialog] = useState<"edit" | "move" | "scan" | "delete" | null>(null);
  // A "remind" field's date sets the reminder: its card reads it again.
  const [reminderRead, setReminderRead] = useState(0);

  if (thing.error) return <Missing kind="thing" error={thing.error} />;
  const th = thing.data;
  return (
    <main class="page" id="main">
      {index && th && <Breadcrumbs index={index} placeId={th.place_id} self={false} />}
      <div class="page-head">
        <h1>{th ? th.title : t("common.loading")}</h1>
      </div>
      {th && (
        <>
          {th.description && <p class="description">{th.description}</p>}
          <div class="toolbar">
            <button type="button" class="button" onClick={() => setDialog("edit")}>
              {t("thing.edit")}
            </button>
            <button type="button" class="button" onClick={() => setDialog("move")}>
              {t("thing.move")}
            </button>
            <button type="button" class="button" onClick={() => setDialog("scan")}>
              <Icon name="scan" /> {t("scan.move")}
            </button>
            <a class="button" href={href.labels([], [id])}>
              {t("labels.printOne")}
            </a>
            <button type="button" class="button danger-text" onClick={() => setDialog("delete")}>
              {t("thing.delete")}
            </button>
          </div>
          <PhotosOf thing={th} />
          <section class="card" aria-labelledby="where-title">
            <h2 id="where-title">{t("thing.where")}</h2>
            <p>
              <a class="path-link" href={href.place(th.place_id)}>
                {index ? <PathText titles={index.path(th.place_id).map((p) => p.title)} /> : "…"}
              </a>
            </p>
          </section>
          <QuantityCard thingId={th.id} title={th.title} />
          <TagsOf thing={th} />
          <FieldValuesCard owner="things" id={th.id} onReminder={() => setReminderRead((n) => n + 1)} />
          <ReminderOf key={reminderRead} thing={th} />
          <Documents owner={{ thingId: th.id }} headingId="thing-documents" />
          <HistoryCard key={`${th.place_id} ${th.updated_at}`} owner="things" id={th.id} />
        </>
      )}
      {!th && <Loading />}
      {th && dialog === "edit" && <EditThing thing={th} onDone={thing.reload} onClose={() => setDialog(null)} />}
      {th && dialog === "move" && (
        <PlacePicker
          title={t("thing.moveTitle", { title: th.title })}
          exclude={new Set([th.place_id])}
          onPick={async (placeId) => {
            if (placeId === null) return;
            await undo.moveThing(th, placeId);
            thing.reload();
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {th && dialog === "scan" && <MoveByScan thing={th} onMoved={thing.reload} onClose={() => setDialog(null)} />}
      {th && dialog === "delete" && (
        <Confirm
          title={t("thing.deleteTitle", { title: th.title })}
          text={<p>{t("thing.deleteText")}</p>}
          confirm={t("common.delete")}
          onConfirm={async () => {
            await undo.deleteThing(id);
            go(href.place(th.place_id));
          }}
          onClose={() => setDialog(null)}
        />
      )}
    </main>
  );
}

function EditThing({ thing, onDone, onClose }: { thing: Thing; onDone: () => void; onClose: () => void }) {
  const [title, setTitle] = useState(thing.title);
  const [description, setDescription] = useState(thing.description);
  return (
    <FormDialog
      title={t("thing.editTitle")}
      submit={t("common.save")}
      onSubmit={async () => {
        await api.updateThing(thing.id, thing.place_id, title.trim(), description);
        onDone();
      }}
      onClose={onClose}
    >
      <Field label={t("field.title")} id="edit-title">
        <input id="edit-title" required value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
      </Field>
      <Field label={t("field.description")} id="edit-description">
        <textarea
          id="edit-description"
          rows={4}
          value={description}
          onInput={(e) => setDescription(e.currentTarget.value)}
        />
      </Field>
    </FormDialog>
  );
}

function TagsOf({ thing }: { thing: Thing }) {
  const mine = useLoad(() => api.thingTags(thing.id), [thing.id]);
  const all = useLoad(() => api.tags(), [thing.id]);
  const [choice, setChoice] = useState("");
  const [creating, setCreating] = useState(false);
  const action = useAction();
  const sorted = useMemo(() => [...(mine.data ?? [])].sort((a, b) => compareText(a.title, b.title)), [mine.data]);
  const offered = useMemo(() => {
    const have = new Set((mine.data ?? []).map((g) => g.id));
    return (all.data ?? []).filter((g) => !have.has(g.id)).sort((a, b) => compareText(a.title, b.title));
  }, [mine.data, all.data]);
  const attach = (tag: Tag) =>
    action.run(async () => {
      await api.attachTag(tag.id, thing.id);
      mine.reload();
    });
  return (
    <section class="card" aria-labelledby="tags-title">
      <h2 id="tags-title">{t("thing.tags")}</h2>
      <ErrorLine error={mine.error || all.error} />
      {mine.data && sorted.length === 0 && <p class="muted">{t("thing.noTags")}</p>}
      <ul class="chips">
        {sorted.map((g) => (
          <li key={g.id}>
            <Chip tag={g} link>
              <button
                type="button"
                class="chip-remove"
                aria-label={t("thing.removeTag", { title: g.title })}
                onClick={() =>
                  action.run(async () => {
                    await api.detachTag(g.id, thing.id);
                    mine.reload();
                  })
                }
              >
                <Icon name="close" size={16} />
              </button>
            </Chip>
          </li>
        ))}
      </ul>
      <form
        class="inline-form"
        onSubmit={async (e) => {
          e.preventDefault();
          const tag = offered.find((g) => String(g.id) === choice);
          if (tag && (await attach(tag))) setChoice("");
        }}
      >
        <label for="tag-choice">{t("thing.addTag")}</label>
        <div class="inline">
          <select id="tag-choice" value={choice} onChange={(e) => setChoice(e.currentTarget.value)}>
            <option value="">{t("thing.chooseTag")}</option>
            {offered.map((g) => (
              <option key={g.id} value={String(g.id)}>
                {g.title}
              </option>
            ))}
          </select>
          <button type="submit" class="button" disabled={!choice || action.busy}>
            {t("common.add")}
          </button>
        </div>
      </form>
      <button type="button" class="link-button" onClick={() => setCreating(true)}>
        <Icon name="plus" size={18} /> {t("thing.newTag")}
      </button>
      <ErrorLine error={action.error} />
      {creating && (
        <NewTag
          onClose={() => setCreating(false)}
          onCreated={async (tag) => {
            all.reload();
            await attach(tag);
          }}
        />
      )}
    </section>
  );
}

// datetime-local speaks the browser's wall clock: "YYYY-MM-DDThh:mm".
function toLocalInput(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function ReminderOf({ thing }: { thing: Thing }) {
  const reminder = useLoad(() => api.reminder(thing.id), [thing.id]);
  const [value, setValue] = useState<string | null>(null);
  const action = useAction();
  const when = reminder.data ? parseApiTime(reminder.data.notification_date) : null;
  const shown = value ?? (when ? toLocalInput(when) : "");
  const due = when !== null && when.getTime() <= Date.now();
  const save = () =>
    action.run(async () => {
      const date = new Date(shown);
      if (!shown || Number.isNaN(date.getTime())) throw new ApiError("invalid", 0, t("reminder.invalid"));
      if (reminder.data) await api.updateReminder(thing.id, date);
      else await api.addReminder(thing.id, date);
      setValue(null);
      reminder.reload();
    });
  return (
    <section class="card" aria-labelledby="reminder-title">
      <h2 id="reminder-title">
        <Icon name="bell" /> {t("reminder.title")}
      </h2>
      <ErrorLine error={reminder.error} />
      {reminder.data === null && !reminder.loading && <p class="muted">{t("reminder.none")}</p>}
      {when && (
        <p class={due ? "notice due" : "notice"}>
          {t(due ? "reminder.wasDue" : "reminder.willBeDue", { when: fmtDateTime(when) })}
        </p>
      )}
      <form
        class="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label for="reminder-date">{reminder.data ? t("reminder.change") : t("reminder.set")}</label>
        <div class="inline">
          <input
            id="reminder-date"
            type="datetime-local"
            required
            value={shown}
            onInput={(e) => setValue(e.currentTarget.value)}
          />
          <button type="submit" class="button primary" disabled={action.busy || !shown}>
            {t("common.save")}
          </button>
        </div>
      </form>
      {reminder.data && (
        <button
          type="button"
          class="link-button danger-text"
          onClick={() =>
            action.run(async () => {
              await undo.deleteReminder(thing.id);
              setValue(null);
              reminder.reload();
            })
          }
        >
          {t("reminder.remove")}
        </button>
      )}
      <ErrorLine error={action.error} />
      {reminder.data && (
        <ReminderDetails key={reminder.data.updated_at} thingId={thing.id} onChange={reminder.reload} />
      )}
    </section>
  );
}

function PhotosOf({ thing }: { thing: Thing }) {
  const images = useLoad(() => api.thingImages(thing.id), [thing.id]);
  return (
    <section class="card" aria-labelledby="thing-photos">
      <div class="section-head">
        <h2 id="thing-photos">{t("thing.photos")}</h2>
        <Upload owner={{ thingId: thing.id }} onDone={images.reload} />
      </div>
      <ErrorLine error={images.error} />
      {images.data && <Gallery images={images.data} onChanged={images.reload} />}
    </section>
  );
}
