import { useMemo, useState } from "preact/hooks";
import { api } from "../api";
import type { Tag } from "../api";
import { compareText, t } from "../i18n";
import { href } from "../router";
import { Confirm, ErrorLine, Field, FormDialog, Icon, Loading, useAction, useLoad } from "../ui/common";
import { Chip, NewTag, StylePicker } from "../ui/tags";
import * as undo from "../undo";

// How many things carry the tag.
async function carriers(tagId: number): Promise<number> {
  return (await api.tagCounts()).find((g) => g.id === tagId)?.things ?? 0;
}

export function Tags() {
  const tags = useLoad(() => api.tags(), []);
  const counts = useLoad(async () => new Map((await api.tagCounts()).map((g) => [g.id, g.things])), [tags.data]);
  const [editing, setEditing] = useState<Tag | null>(null);
  const [deleting, setDeleting] = useState<{ tag: Tag; count: number | null } | null>(null);
  const [creating, setCreating] = useState(false);
  const counting = useAction();
  const sorted = useMemo(() => [...(tags.data ?? [])].sort((a, b) => compareText(a.title, b.title)), [tags.data]);
  const askDelete = async (tag: Tag) => {
    setDeleting({ tag, count: null });
    await counting.run(async () => setDeleting({ tag, count: await carriers(tag.id) }));
  };
  return (
    <main class="page" id="main">
      <div class="page-head">
        <h1>{t("tags.title")}</h1>
        <button type="button" class="button primary" onClick={() => setCreating(true)}>
          <Icon name="plus" /> {t("tags.new")}
        </button>
      </div>
      <ErrorLine error={tags.error} />
      {tags.loading && !tags.data && <Loading />}
      {tags.data && sorted.length === 0 && <p class="muted">{t("tags.none")}</p>}
      {sorted.length > 0 && (
        <ul class="rows card flush">
          {sorted.map((tag) => (
            <li key={tag.id} class="row">
              <span class="row-main tag-row">
                <Chip tag={tag} link />
                {counts.data?.has(tag.id) && (
                  <a class="row-sub" href={href.tag(tag.id)}>
                    {t("count.things", { count: counts.data.get(tag.id)! })}
                  </a>
                )}
              </span>
              <button
                type="button"
                class="button small"
                onClick={() => setEditing(tag)}
                aria-label={t("tags.editOne", { title: tag.title })}
              >
                {t("tags.edit")}
              </button>
              <button
                type="button"
                class="button small danger-text"
                onClick={() => askDelete(tag)}
                aria-label={t("tags.deleteOne", { title: tag.title })}
              >
                {t("common.delete")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {creating && <NewTag onClose={() => setCreating(false)} onCreated={() => tags.reload()} />}
      {editing && <EditTag tag={editing} onDone={tags.reload} onClose={() => setEditing(null)} />}
      {deleting && (
        <Confirm
          title={t("tags.deleteTitle", { title: deleting.tag.title })}
          text={
            <>
              <p>
                {deleting.count === null
                  ? t("tags.counting")
                  : t("tags.deleteText", { things: t("count.things", { count: deleting.count }) })}
              </p>
              <ErrorLine error={counting.error} />
            </>
          }
          confirm={t("common.delete")}
          onConfirm={async () => {
            await undo.deleteTag(deleting.tag.id);
            tags.reload();
          }}
          onClose={() => setDeleting(null)}
        />
      )}
    </main>
  );
}

function EditTag({ tag, onDone, onClose }: { tag: Tag; onDone: () => void; onClose: () => void }) {
  const [title, setTitle] = useState(tag.title);
  const [style, setStyle] = useState(tag.style);
  return (
    <FormDialog
      title={t("tags.editTitle")}
      submit={t("common.save")}
      onSubmit={async () => {
        await api.updateTag(tag.id, title.trim(), style);
        onDone();
      }}
      onClose={onClose}
    >
      <Field label={t("field.title")} id="edit-tag-title">
        <input id="edit-tag-title" required value={title} onInput={(e) => setTitle(e.currentTarget.value)} />
      </Field>
      <StylePicker value={style} onChange={setStyle} name="edit-tag-style" />
    </FormDialog>
  );
}
