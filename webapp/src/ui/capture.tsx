import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { api, ApiError, sentence } from "../api";
import type { Tag, Thing } from "../api";
import { compareText, t } from "../i18n";
import { usePlaceIndex } from "../places";
import { href } from "../router";
import { Dialog, ErrorLine, Icon } from "./common";
import { fitForUpload } from "./photos";
import { kStyles, styleClass } from "./tags";

// A thing saved from the sheet, with what is still to be sent for it. Its tags, reminder and
// photographs go in the background, so the next thing can be typed while they upload.
interface Added {
  key: number;
  thing: Thing;
  tags: Tag[];
  when: Date | null;
  photos: File[];
  sent: number;
  state: "working" | "done" | "failed";
  error: string;
}

// Sends what is left of one thing's tags, reminder and photographs; each step leaves the
// entry as soon as it succeeds, so Retry sends only what failed and what came after it.
async function finish(entry: Added, changed: () => void) {
  entry.state = "working";
  entry.error = "";
  changed();
  try {
    while (entry.tags.length > 0) {
      await api.attachTag(entry.tags[0].id, entry.thing.id);
      entry.tags.shift();
    }
    if (entry.when) {
      await api.addReminder(entry.thing.id, entry.when);
      entry.when = null;
    }
    while (entry.photos.length > 0) {
      await api.upload({ thingId: entry.thing.id }, await fitForUpload(entry.photos[0]));
      entry.photos.shift();
      entry.sent++;
      changed();
    }
    entry.state = "done";
  } catch (e) {
    entry.state = "failed";
    entry.error = sentence(e);
  }
  changed();
}

function Preview({ file, onRemove }: { file: File; onRemove: () => void }) {
  const url = useMemo(() => URL.createObjectURL(file), [file]);
  useEffect(() => () => URL.revokeObjectURL(url), [url]);
  return (
    <li>
      <img src={url} alt="" width={64} height={64} />
      <button
        type="button"
        class="icon-button"
        aria-label={t("capture.removePhoto", { name: file.name })}
        onClick={onRemove}
      >
        <Icon name="close" size={18} />
      </button>
    </li>
  );
}

// Camera first: photographs, a title, tags as chips, and Save; the sheet stays open for the
// next thing in the same place until Done.
export function CaptureSheet({ placeId, onClose }: { placeId: number; onClose: (added: number) => void }) {
  const { index } = usePlaceIndex();
  const [photos, setPhotos] = useState<File[]>([]);
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [when, setWhen] = useState("");
  const [chosen, setChosen] = useState<number[]>([]);
  const [tags, setTags] = useState<Tag[]>([]);
  const [newTag, setNewTag] = useState("");
  const [added, setAdded] = useState<Added[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [, setTick] = useState(0);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const titleBox = useRef<HTMLInputElement>(null);
  const changed = () => setTick((n) => n + 1);

  useEffect(() => {
    api.tags().then(
      (all) => setTags(all),
      (e) => setError(sentence(e)),
    );
  }, []);
  const sorted = useMemo(() => [...tags].sort((a, b) => compareText(a.title, b.title)), [tags]);

  const toggle = (id: number) => setChosen((c) => (c.includes(id) ? c.filter((x) => x !== id) : [...c, id]));

  const createTag = async () => {
    const name = newTag.trim();
    if (!name) return;
    const existing = tags.find((g) => g.title.toLocaleLowerCase() === name.toLocaleLowerCase());
    if (existing) {
      if (!chosen.includes(existing.id)) toggle(existing.id);
      setNewTag("");
      return;
    }
    try {
      const style = kStyles[(tags.length + 1) % kStyles.length].style;
      const tag = await api.addTag(name, style);
      setTags((all) => [...all, tag]);
      setChosen((c) => [...c, tag.id]);
      setNewTag("");
      setError(null);
    } catch (e) {
      setError(sentence(e));
    }
  };

  const save = async () => {
    const date = when ? new Date(when) : null;
    if (date && Number.isNaN(date.getTime())) {
      setError(sentence(new ApiError("invalid", 0, t("reminder.invalid"))));
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const thing = await api.addThing(placeId, title.trim(), description);
      const entry: Added = {
        key: thing.id,
        thing,
        tags: tags.filter((g) => chosen.includes(g.id)),
        when: date,
        photos,
        sent: 0,
        state: "working",
        error: "",
      };
      setAdded((list) => [entry, ...list]);
      queue.current = queue.current.then(() => finish(entry, changed));
      // Photographs and title start afresh; the tags stay chosen, as things of one box often
      // share them.
      setPhotos([]);
      setTitle("");
      setDescription("");
      setWhen("");
      titleBox.current?.focus();
    } catch (e) {
      setError(sentence(e));
    } finally {
      setSaving(false);
    }
  };

  const placeTitle = index?.byId.get(placeId)?.title ?? "";
  const waiting = added.filter((a) => a.state === "working").length;
  // Failures first, where they are seen without scrolling.
  return (
    <Dialog title={t("capture.title", { place: placeTitle })} onClose={() => onClose(added.length)}>
      <form
        class="dialog-body capture"
        onSubmit={(e) => {
          e.preventDefault();
          if (!saving) void save();
        }}
      >
        <div class="capture-photos">
          <label class="button primary camera" for="capture-photo">
            <Icon name="photo" /> {photos.length ? t("capture.morePhotos") : t("capture.photo")}
          </label>
          <input
            id="capture-photo"
            class="sr-only"
            type="file"
            accept="image/*"
            capture="environment"
            multiple
            onChange={(e) => {
              const files = Array.from(e.currentTarget.files ?? []);
              e.currentTarget.value = "";
              if (files.length) setPhotos((p) => [...p, ...files]);
              titleBox.current?.focus();
            }}
          />
          {photos.length > 0 && (
            <ul class="previews" aria-label={t("capture.photos", { count: photos.length })}>
              {photos.map((f, i) => (
                <Preview key={`${f.name}-${i}`} file={f} onRemove={() => setPhotos((p) => p.filter((x) => x !== f))} />
              ))}
            </ul>
          )}
        </div>
        <div class="field">
          <label for="capture-title">{t("field.title")}</label>
          <input
            id="capture-title"
            ref={titleBox}
            required
            autoComplete="off"
            value={title}
            onInput={(e) => setTitle(e.currentTarget.value)}
          />
        </div>
        <fieldset class="capture-tags">
          <legend>{t("capture.tags")}</legend>
          <ul class="chips">
            {sorted.map((g) => (
              <li key={g.id}>
                <button
                  type="button"
                  class={`chip chip-toggle ${styleClass(g.style)}`}
                  aria-pressed={chosen.includes(g.id)}
                  onClick={() => toggle(g.id)}
                >
                  {chosen.includes(g.id) && <Icon name="check" size={16} />}
                  <span class="chip-text">{g.title}</span>
                </button>
              </li>
            ))}
          </ul>
          <div class="inline">
            <label class="sr-only" for="capture-new-tag">
              {t("capture.newTag")}
            </label>
            <input
              id="capture-new-tag"
              placeholder={t("capture.newTag")}
              autoComplete="off"
              value={newTag}
              onInput={(e) => setNewTag(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void createTag();
                }
              }}
            />
            <button type="button" class="button" disabled={!newTag.trim()} onClick={() => void createTag()}>
              {t("capture.createTag")}
            </button>
          </div>
        </fieldset>
        <details class="capture-more">
          <summary>{t("capture.more")}</summary>
          <div class="field">
            <label for="capture-description">{t("field.description")}</label>
            <textarea
              id="capture-description"
              rows={2}
              value={description}
              onInput={(e) => setDescription(e.currentTarget.value)}
            />
          </div>
          <div class="field">
            <label for="capture-when">{t("capture.reminder")}</label>
            <input
              id="capture-when"
              type="datetime-local"
              value={when}
              onInput={(e) => setWhen(e.currentTarget.value)}
            />
          </div>
        </details>
        <ErrorLine error={error} />
        <div class="actions">
          <button type="button" class="button" onClick={() => onClose(added.length)}>
            {t("capture.done")}
          </button>
          <button type="submit" class="button primary" disabled={saving}>
            {t("common.save")}
          </button>
        </div>
        <p class="capture-count" role="status" aria-live="polite">
          {added.length > 0 && t("capture.count", { count: added.length })}
          {waiting > 0 && ` · ${t("capture.sending", { count: waiting })}`}
        </p>
        {added.length > 0 && (
          <ul class="rows capture-added" aria-label={t("capture.added")}>
            {[...added.filter((a) => a.state === "failed"), ...added.filter((a) => a.state !== "failed")].map((a) => (
              <li key={a.key} class="capture-item">
                <a href={href.thing(a.thing.id)}>{a.thing.title}</a>
                {a.state === "working" && <span class="muted">{t("capture.uploading")}</span>}
                {a.state === "done" && <span class="muted">{t("capture.photosSent", { count: a.sent })}</span>}
                {a.state === "failed" && (
                  <span class="capture-failed">
                    <span class="error">{a.error}</span>
                    <button
                      type="button"
                      class="button"
                      onClick={() => {
                        queue.current = queue.current.then(() => finish(a, changed));
                      }}
                    >
                      {t("capture.retry")}
                    </button>
                  </span>
                )}
              </li>
            ))}
          </ul>
        )}
      </form>
    </Dialog>
  );
}
