// What can be done to several selected things at once: move them into one place (all of them or
// none), add or remove a tag, print their labels, delete them.
import { useState } from "preact/hooks";
import { api } from "../api";
import type { Tag } from "../api";
import { compareText, t } from "../i18n";
import { href } from "../router";
import * as undo from "../undo";
import { Confirm, Dialog, ErrorLine, Field, useAction, useLoad } from "./common";
import { PlacePicker } from "./picker";
import type { Selection } from "./selection";
import type { ThingRow } from "./thing_list";

type Open = "move" | "tag" | "untag" | "delete" | null;

export function BulkBar({
  rows,
  selection,
  onChanged,
}: {
  rows: ThingRow[];
  selection: Selection;
  onChanged: (done: string) => void;
}) {
  const [open, setOpen] = useState<Open>(null);
  const ids = rows.map((r) => r.id).filter((id) => selection.has(id));
  if (ids.length === 0) return null;
  const count = t("count.things", { count: ids.length });
  const finish = (done: string) => {
    selection.clear();
    onChanged(done);
  };
  const tagsOf = new Map(rows.map((r) => [r.id, new Set(r.tags.map((g) => g.id))]));
  return (
    <div class="bulk-bar" role="region" aria-label={t("bulk.region")}>
      <span class="bulk-count">{t("bulk.selected", { things: count })}</span>
      <button type="button" class="button small" onClick={() => setOpen("move")}>
        {t("bulk.move")}
      </button>
      <button type="button" class="button small" onClick={() => setOpen("tag")}>
        {t("bulk.addTag")}
      </button>
      <button type="button" class="button small" onClick={() => setOpen("untag")}>
        {t("bulk.removeTag")}
      </button>
      <a class="button small" href={href.labels([], ids)}>
        {t("bulk.labels")}
      </a>
      <button type="button" class="button small danger-text" onClick={() => setOpen("delete")}>
        {t("bulk.delete")}
      </button>
      <button type="button" class="button small" onClick={() => selection.clear()}>
        {t("bulk.clear")}
      </button>
      {open === "move" && (
        <PlacePicker
          title={t("bulk.moveTitle", { things: count })}
          onPick={async (place) => {
            if (place === null) return;
            await undo.moveThings(ids, place);
            finish(t("bulk.moved", { things: count }));
          }}
          onClose={() => setOpen(null)}
        />
      )}
      {(open === "tag" || open === "untag") && (
        <TagChoice
          adding={open === "tag"}
          count={count}
          onChoose={async (tag) => {
            // Only the things that lack the tag get it, only those that carry it lose it.
            const todo = ids.filter((id) => (tagsOf.get(id)?.has(tag.id) ?? false) !== (open === "tag"));
            for (const id of todo) {
              if (open === "tag") await api.attachTag(tag.id, id);
              else await api.detachTag(tag.id, id);
            }
            const things = t("count.things", { count: todo.length });
            finish(t(open === "tag" ? "bulk.tagged" : "bulk.untagged", { things, tag: tag.title }));
          }}
          onClose={() => setOpen(null)}
        />
      )}
      {open === "delete" && (
        <Confirm
          title={t("bulk.deleteTitle", { things: count })}
          text={<p>{t("bulk.deleteText")}</p>}
          confirm={t("bulk.deleteConfirm", { things: count })}
          onConfirm={async () => {
            await undo.deleteThings(ids);
            finish(t("bulk.deleted", { things: count }));
          }}
          onClose={() => setOpen(null)}
        />
      )}
    </div>
  );
}

function TagChoice({
  adding,
  count,
  onChoose,
  onClose,
}: {
  adding: boolean;
  count: string;
  onChoose: (tag: Tag) => Promise<unknown>;
  onClose: () => void;
}) {
  const tags = useLoad(() => api.tags(), []);
  const [choice, setChoice] = useState("");
  const action = useAction();
  const sorted = [...(tags.data ?? [])].sort((a, b) => compareText(a.title, b.title));
  return (
    <Dialog title={t(adding ? "bulk.addTagTitle" : "bulk.removeTagTitle", { things: count })} onClose={onClose}>
      <form
        class="dialog-body"
        onSubmit={async (e) => {
          e.preventDefault();
          const tag = sorted.find((g) => String(g.id) === choice);
          if (tag && (await action.run(() => onChoose(tag)))) onClose();
        }}
      >
        <Field label={t("bulk.tag")} id="bulk-tag">
          <select id="bulk-tag" required value={choice} onChange={(e) => setChoice(e.currentTarget.value)}>
            <option value="">{t("thing.chooseTag")}</option>
            {sorted.map((g) => (
              <option key={g.id} value={String(g.id)}>
                {g.title}
              </option>
            ))}
          </select>
        </Field>
        <ErrorLine error={tags.error || action.error} />
        <div class="actions">
          <button type="button" class="button" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" class="button primary" disabled={!choice || action.busy}>
            {t(adding ? "bulk.addTag" : "bulk.removeTag")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
